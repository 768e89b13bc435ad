// Command execution: which interpreter runs, what it is handed, and the failures
// that end the run.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "listing/listing.h"
#include "platform/console.h"
#include "platform/process.h"
#include "scratch.h"

// Checks that a command line reaches the right interpreter intact, mostly by pointing COMSPEC at
// small scripts in a scratch folder and reading the files those scripts leave behind. The process
// environment is the shared state: one helper changes a single variable, the other swaps the whole
// block, and both put the old state back at the end of their scope. Further cases test the lookups
// on their own: the environment search, the running program's folder and the bundled interpreter's
// path.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using kovalin::RuntimeError;

// A scratch folder for scripts and what they leave behind.
using Scratch = kovalin::testing::ScratchFolder;

std::string Read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sets (or with nullopt removes) one variable for the life of the object.
class ScopedVariable {
 public:
  // The old value is copied before the change, because setenv and unsetenv may invalidate the
  // pointer getenv returned. A variable that was not set leaves old_ without a value, which
  // differs from one set to an empty string.
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Objects for one variable may nest: a test's own COMSPEC goes first and brings back the
  // fixture's, then the fixture brings back the one from before the test.
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

// Stands a given environment block in for the process's own.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::string> strings) : strings_(std::move(strings)) {
    // The pointers lead into the strings held by this object, so they are taken after the move and
    // strings_ must not change afterwards. The null added below ends the block, as readers of
    // environ expect.
    for (std::string& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
    saved_ = environ;
    environ = pointers_.data();
  }
  ~ScopedEnvironment() { environ = saved_; }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
  char** saved_ = nullptr;
};

TEST(FindEnvironmentString, FirstStringThatBeginsExactlyWithThePrefix) {
  struct Row {
    std::vector<std::string> environment;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows = {
      {{"PATH=/bin", "COMSPEC=/a/first", "COMSPEC=/b/second"}, "/a/first"},
      {{"comspec=/lower", "Comspec=/mixed"}, std::nullopt},
      {{"comspec=/lower", "COMSPEC=/upper"}, "/upper"},
      {{"COMSPEC", "COMSPECX=/x", "XCOMSPEC=/y", " COMSPEC=/z"}, std::nullopt},
      {{"COMSPEC="}, ""},
      {{"COMSPEC==/odd"}, "=/odd"},
      {{}, std::nullopt},
  };
  for (const Row& row : rows) {
    const ScopedEnvironment environment(row.environment);
    EXPECT_EQ(kovalin::dos::FindEnvironmentString("COMSPEC="), row.expected)
        << "first string: " << (row.environment.empty() ? "(none)" : row.environment.front());
  }
}

TEST(ExecutableDirectory, IsTheFolderOfTheRunningProgram) {
  EXPECT_EQ(fs::canonical(kovalin::dos::ExecutableDirectory()), fs::canonical(KOVALIN_BIN_DIR));
}

// The interpreter records its arguments and a variable of the environment.
class RunCommandTest : public ::testing::Test {
 protected:
  // The script writes its argument count and first two arguments to one file and the variable to
  // another, with no newline, so tests can compare whole contents.
  RunCommandTest()
      : interpreter_(
            scratch_.Script("interpreter", "printf '%s|%s|%s' \"$#\" \"$1\" \"$2\" >\"" +
                                               (scratch_ / "args").string() +
                                               "\"\nprintf '%s' \"$KOVALIN_TEST_VARIABLE\" >\"" +
                                               (scratch_ / "variable").string() + "\"")),
        comspec_("COMSPEC", interpreter_.string()) {}

  kovalin::Status Run(std::string_view text) { return kovalin::RunCommand(console_, text); }
  bool Ran() const { return fs::exists(scratch_ / "args"); }

  // The order of these members matters: the script needs the folder, and COMSPEC needs the
  // script's path. Destruction runs backwards, so COMSPEC is restored before the folder object
  // goes.
  Scratch scratch_;
  fs::path interpreter_;
  ScopedVariable comspec_;
  kovalin::dos::Console console_;
};

TEST_F(RunCommandTest, HandsSlashCAndTheTextAsTwoArgumentsWithTheEnvironment) {
  const ScopedVariable variable("KOVALIN_TEST_VARIABLE", "seen by the child");
  ASSERT_TRUE(Run("dir *.* /B /A-D> kovalin.map").ok());
  // The blanks and the ">" arrive inside one argument: nothing splits the text or acts on the
  // redirection before the interpreter sees it.
  EXPECT_EQ(Read(scratch_ / "args"), "2|/C|dir *.* /B /A-D> kovalin.map");
  EXPECT_EQ(Read(scratch_ / "variable"), "seen by the child");
}

TEST_F(RunCommandTest, TakesUpTo124CharactersAndRefuses125BeforeAnythingRuns) {
  const std::string longest(124, 'x');
  ASSERT_TRUE(Run(longest).ok());
  EXPECT_EQ(Read(scratch_ / "args"), "2|/C|" + longest);

  // Without this, the file of the first run would make Ran() true even though the second was
  // refused.
  fs::remove(scratch_ / "args");
  const kovalin::Status refused = Run(std::string(125, 'x'));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().error, RuntimeError::IllegalFunctionCall);
  EXPECT_FALSE(Ran());
}

TEST_F(RunCommandTest, AnInterpreterThatCannotBeStartedIsIllegalFunctionCall) {
  const fs::path not_executable = scratch_ / "plain";
  std::ofstream(not_executable) << "echo never\n";
  // In turn: no such file, a file without execute permission, a folder, and COMSPEC set but empty,
  // which fails rather than falling back to the bundled interpreter.
  for (const fs::path& comspec :
       {scratch_ / "missing", not_executable, scratch_ / "", fs::path()}) {
    const ScopedVariable variable("COMSPEC", comspec.string());
    const kovalin::Status status = Run("md zk_temp >nul");
    ASSERT_FALSE(status.ok()) << comspec;
    EXPECT_EQ(status.error().error, RuntimeError::IllegalFunctionCall) << comspec;
  }
}

TEST_F(RunCommandTest, AChildThatFailsIsNotSeen) {
  const ScopedVariable variable("COMSPEC", scratch_.Script("failing", "exit 3").string());
  // The script exits with 3 and the status is still ok: it does not carry the child's exit code.
  EXPECT_TRUE(Run("deltree -y zk_temp >nul").ok());
}

TEST(BundledInterpreterPath, LiesInLibexecFromTheProgramsFolderAndNeverRelative) {
  const struct {
    std::string_view program_directory;
    std::string expected;
  } rows[] = {
      {"/usr/bin", "/usr/bin/../libexec/kovalin/kvcommand"},
      {"/opt/kv/bin/", "/opt/kv/bin/../libexec/kovalin/kvcommand"},
      {"/", "/../libexec/kovalin/kvcommand"},
      {"", ""},
      {"bin", ""},
      {"./bin", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(kovalin::BundledInterpreterPath(row.program_directory), row.expected)
        << row.program_directory;
  }
}

TEST_F(RunCommandTest, WithoutComspecTheBundledInterpreterOfTheBuildTreeRuns) {
  // A "kvcommand" in the directory being ordered is a file like any other: it must
  // never be the one that runs.
  const ScopedVariable variable("COMSPEC", std::nullopt);
  // Asserted before the command runs, so a wrong interpreter is never started here.
  ASSERT_EQ(fs::canonical(kovalin::InterpreterPath()),
            fs::canonical(fs::path(KOVALIN_BIN_DIR) / "../libexec/kovalin/kvcommand"));
  scratch_.Script("kvcommand", "touch \"" + (scratch_ / "decoy ran").string() + "\"");
  const fs::path before = fs::current_path();
  fs::current_path(scratch_ / "");
  const kovalin::Status status = Run("dir *.* /B /A-D> kovalin.map");
  // The current folder belongs to the whole process, so it is put back before the checks and
  // before later tests.
  fs::current_path(before);
  EXPECT_TRUE(status.ok());
  EXPECT_FALSE(fs::exists(scratch_ / "decoy ran"));
}

}  // namespace
