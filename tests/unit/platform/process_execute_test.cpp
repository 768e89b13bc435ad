// Child programs and the Ctrl-Break state: what a child gets, what the program
// keeps, and how a child that cannot start is reported.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using kovalin::dos::DosError;
using kovalin::dos::Execute;

using Scratch = kovalin::testing::ScratchFolder;

// One disposition for SIGINT and SIGQUIT while the test runs, the old ones after.
class ScopedDisposition {
 public:
  explicit ScopedDisposition(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &int_);
    ::sigaction(SIGQUIT, &action, &quit_);
  }
  ~ScopedDisposition() {
    ::sigaction(SIGINT, &int_, nullptr);
    ::sigaction(SIGQUIT, &quit_, nullptr);
  }

 private:
  struct sigaction int_ {};
  struct sigaction quit_ {};
};

void (*Disposition(int signal))(int) {
  struct sigaction now {};
  ::sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

// A child that sends itself what a Ctrl-C at the terminal sends, then leaves `after`
// behind if it is still running.
fs::path SelfInterruptingChild(const Scratch& scratch, const fs::path& after) {
  return scratch.File("child", "#!/bin/sh\nkill -INT $$\ntouch \"" + after.string() + "\"\n",
                      fs::perms::owner_all);
}

volatile sig_atomic_t g_caught = 0;
void Catch(int) { g_caught = 1; }

TEST(Execute, ReportsWhyAChildCannotStart) {
  const Scratch scratch;
  struct Row {
    fs::path program;
    DosError expected;
  };
  const Row rows[] = {
      {scratch / "missing", DosError::FileNotFound},
      {scratch / "missing-folder" / "program", DosError::FileNotFound},
      {scratch.File("not-executable", "#!/bin/sh\n", fs::perms::owner_read),
       DosError::AccessDenied},
      {scratch / "", DosError::AccessDenied},  // a directory
      {scratch.File("no-format",
                    "\x7f"
                    "ELF garbage",
                    fs::perms::owner_all),
       DosError::AccessDenied},
      {scratch.File("runs", "#!/bin/sh\nexit 7\n", fs::perms::owner_all), DosError::None},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Execute(row.program.string(), {}).error, row.expected) << row.program;
  }
}

TEST(Execute, WaitsForTheChildAndPassesItsArguments) {
  const Scratch scratch;
  const fs::path out = scratch / "out";
  const fs::path child = scratch.File(
      "child", "#!/bin/sh\nsleep 0.2\nprintf '%s,' \"$0\" \"$@\" >\"" + out.string() + "\"\n",
      fs::perms::owner_all);
  ASSERT_EQ(Execute(child.string(), {"/C", "a b", ""}).error, DosError::None);
  std::ifstream in(out);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, child.string() + ",/C,a b,,");
}

TEST(BreakCheckingOff, CtrlCReachesTheChildButNotTheProgram) {
  const Scratch scratch;
  const fs::path after = scratch / "after";
  // The child must die of its own Ctrl-C.
  const fs::path child = SelfInterruptingChild(scratch, after);
  const ScopedDisposition user(SIG_DFL);
  {
    const kovalin::dos::BreakCheckingOff off;
    EXPECT_EQ(Disposition(SIGINT), SIG_IGN);
    EXPECT_EQ(Disposition(SIGQUIT), SIG_IGN);
    ASSERT_EQ(Execute(child.string(), {}).error, DosError::None);
    EXPECT_FALSE(fs::exists(after)) << "the child ran on after Ctrl-C";
    ::raise(SIGINT);  // the program itself goes on
    ::raise(SIGQUIT);
  }
  EXPECT_EQ(Disposition(SIGINT), SIG_DFL);
  EXPECT_EQ(Disposition(SIGQUIT), SIG_DFL);
}

TEST(BreakCheckingOff, PutsBackTheUserHandler) {
  const ScopedDisposition user(Catch);
  {
    const kovalin::dos::BreakCheckingOff off;
    ::raise(SIGINT);
  }
  EXPECT_EQ(g_caught, 0);
  EXPECT_EQ(Disposition(SIGINT), &Catch);
  EXPECT_EQ(Disposition(SIGQUIT), &Catch);
}

TEST(BreakCheckingOff, AChildKeepsIgnoringWhatTheUserIgnored) {
  // Started in the background by a non-interactive shell, the program finds Ctrl-C
  // ignored; its commands must find the same.
  const Scratch scratch;
  const fs::path after = scratch / "after";
  const fs::path child = SelfInterruptingChild(scratch, after);
  const ScopedDisposition user(SIG_IGN);
  const kovalin::dos::BreakCheckingOff off;
  ASSERT_EQ(Execute(child.string(), {}).error, DosError::None);
  EXPECT_TRUE(fs::exists(after));
}

}  // namespace
