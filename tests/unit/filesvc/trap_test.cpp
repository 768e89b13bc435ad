// The critical-error trap: what its handler records and answers, how TrapCheck turns a
// recorded error into the call's failure, and that every routine leaves the program's own
// handler in the vector on every path out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "filesvc/filesvc.h"
#include "filesvc/trap.h"
#include "filesvc_test_support.h"
#include "platform/critical.h"

namespace kovalin {
namespace {

using dos::CriticalAction;
using dos::CriticalCode;
using dos::DosError;

// Stands in for the program's handler; it must never be entered while a trap is in force.
class CountingHandler final : public dos::CriticalHandler {
 public:
  // Answers Fail where the trap answers Ignore, so the answer alone tells which of the two
  // handlers was in the vector.
  CriticalAction OnCriticalError(CriticalCode) override {
    ++calls;
    return CriticalAction::Fail;
  }
  int calls = 0;
};

// Puts program_ in the vector before each test, so that a trap has a known handler to displace and
// to put back.
class TrapTest : public ::testing::Test {
 protected:
  void SetUp() override { displaced_ = dos::SetCriticalVector(&program_); }
  // The earlier handler has to go back because program_ dies with the fixture, and the vector
  // would otherwise keep a pointer to a dead object.
  void TearDown() override { dos::SetCriticalVector(displaced_); }
  CountingHandler program_;

 private:
  dos::CriticalHandler* displaced_ = nullptr;
};

TEST_F(TrapTest, EachCriticalCodeBecomesCodePlus19AndIsAnsweredWithIgnore) {
  // The flag holds the code plus one, which leaves zero free to mean that nothing was recorded.
  // Code 0 sets the flag to 1 and is reported as 19; code 12 sets it to 13 and is reported as 31.
  for (int code = 0; code <= 12; ++code) {
    SCOPED_TRACE(code);
    const filesvc::Trap trap;
    EXPECT_EQ(dos::RaiseCriticalError(static_cast<CriticalCode>(code)), CriticalAction::Ignore);
    EXPECT_EQ(filesvc::TrapFlag(), code + 1);
    // The recorded error stands whatever the call itself returned.
    EXPECT_EQ(dos::Code(trap.Check(DosError::None)), code + 19);
    // The recorded error also outranks a failure of the call itself: FileNotFound is passed in,
    // and the critical error comes out.
    EXPECT_EQ(dos::Code(trap.Check(DosError::FileNotFound)), code + 19);
  }
  EXPECT_EQ(program_.calls, 0);
}

TEST_F(TrapTest, ClearFlagLetsTheCallsOwnOutcomeStand) {
  // Nothing is raised while this trap is in force, so Check hands back whatever it is given,
  // success and failure alike.
  const filesvc::Trap trap;
  EXPECT_EQ(trap.Check(DosError::None), DosError::None);
  EXPECT_EQ(trap.Check(DosError::PathNotFound), DosError::PathNotFound);
}

TEST_F(TrapTest, OnlyInstallClearsTheFlag) {
  filesvc::TrapInstall();
  (void)dos::RaiseCriticalError(CriticalCode::WriteProtect);
  // Checking does not use up the recorded error; the repeated call gets the same answer.
  EXPECT_EQ(filesvc::TrapCheck(DosError::None), DosError::WriteProtect);
  EXPECT_EQ(filesvc::TrapCheck(DosError::None), DosError::WriteProtect);  // still set
  filesvc::TrapRestore();
  // A new install starts with the flag at zero, so an error recorded under the earlier trap cannot
  // fail a call made under this one.
  filesvc::TrapInstall();
  EXPECT_EQ(filesvc::TrapFlag(), 0);
  EXPECT_EQ(filesvc::TrapCheck(DosError::None), DosError::None);
  filesvc::TrapRestore();
}

TEST_F(TrapTest, InstallDisplacesTheProgramsHandlerAndRestorePutsItBack) {
  {
    // The inner block ends the trap's life, and its destructor restores the vector before the
    // checks that follow.
    const filesvc::Trap trap;
    EXPECT_EQ(dos::GetCriticalVector(), &filesvc::TrapHandler());
  }
  EXPECT_EQ(dos::GetCriticalVector(), &program_);
  // Back in force: the program's handler sees the next critical error.
  EXPECT_EQ(dos::RaiseCriticalError(CriticalCode::DriveNotReady), CriticalAction::Fail);
  EXPECT_EQ(program_.calls, 1);
}

// The same handler swap as in TrapTest, on top of a scratch folder. The base SetUp runs first and
// the base TearDown last, so the vector is exchanged only while the folder is there.
class RoutineVectorTest : public testing::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    displaced_ = dos::SetCriticalVector(&program_);
  }
  void TearDown() override {
    dos::SetCriticalVector(displaced_);
    ScratchDirectoryTest::TearDown();
  }
  CountingHandler program_;

 private:
  dos::CriticalHandler* displaced_ = nullptr;
};

// Every way out of every routine: success, empty names, each failing step.
TEST_F(RoutineVectorTest, EveryRoutineRestoresTheVectorOnEveryPath) {
  testing::WriteFile("a.txt", "abc");
  testing::WriteFile("taken.txt", "keep");
  std::filesystem::create_directory("sub");
  struct Case {
    const char* what;
    std::function<int()> run;
  };
  // These helpers only build a call for later. The inner lambda captures by value because the
  // parameters are gone by the time the case runs.
  const auto copy = [](std::string s, std::string d, CreateDisposition how) {
    return [=] {
      ErrorCode e = -7;
      FileCopy(s, d, e, how);
      return int{e};
    };
  };
  // Serves the routines that take one name and an error, here FileDelete and FileCommit.
  const auto one = [](void (*routine)(const std::string&, ErrorCode&), std::string n) {
    return [=] {
      ErrorCode e = -7;
      routine(n, e);
      return int{e};
    };
  };
  const auto exists = [](std::string n) {
    return [=] {
      TruthValue t = 7;
      FileExists(n, t);
      return int{t};
    };
  };
  const auto rename = [](std::string o, std::string n) {
    return [=] {
      ErrorCode e = -7;
      FileRename(o, n, e);
      return int{e};
    };
  };
  // The cases run in this order and depend on it: the first copy makes the b.txt that "delete
  // succeeds" removes, and a.txt has to stay until "rename succeeds" turns it into c.txt, which
  // the next case uses as its old name.
  const std::vector<Case> cases = {
      {"copy succeeds", copy("a.txt", "b.txt", CreateDisposition::Replace)},
      {"copy: empty source", copy("", "b.txt", CreateDisposition::Replace)},
      {"copy: empty destination", copy("a.txt", "", CreateDisposition::Replace)},
      {"copy: open fails", copy("missing.txt", "b.txt", CreateDisposition::Replace)},
      {"copy: create fails", copy("a.txt", "nodir\\b.txt", CreateDisposition::Replace)},
      {"copy: create-new finds the name", copy("a.txt", "taken.txt", CreateDisposition::New)},
      {"delete succeeds", one(FileDelete, "b.txt")},
      {"delete: empty name", one(FileDelete, "")},
      {"delete fails", one(FileDelete, "missing.txt")},
      {"exists: file", exists("a.txt")},
      {"exists: empty name", exists("")},
      {"exists: directory", exists("sub")},
      {"commit succeeds", one(FileCommit, "a.txt")},
      {"commit: empty name", one(FileCommit, "")},
      {"commit fails", one(FileCommit, "missing.txt")},
      {"rename succeeds", rename("a.txt", "c.txt")},
      {"rename: empty new name", rename("c.txt", "")},
      {"rename fails", rename("missing.txt", "d.txt")},
  };
  for (const Case& c : cases) {
    // The result is only printed when the vector is wrong. Whether a case really took the path its
    // label names is not checked here, so a changed setup can go unnoticed.
    const int result = c.run();
    EXPECT_EQ(dos::GetCriticalVector(), &program_) << c.what << " (result " << result << ")";
  }
  // No critical error reached the program's handler during any of the cases.
  EXPECT_EQ(program_.calls, 0);
}

}  // namespace
}  // namespace kovalin
