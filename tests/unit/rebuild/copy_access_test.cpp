// What a copy keeps besides its bytes: the pure rules for its mode and for when a file
// travels by rename instead, and its exact modification time on a real file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "filesvc/filesvc.h"
#include "filesvc_test_support.h"
#include "platform/host_access.h"
#include "rebuild/mover.h"

namespace kovalin {
namespace {

TEST(CopyAccess, ModeRules) {
  // Created with the owner's bits at most; ending with the source's, less what the
  // owner or group that did not come along would have meant.
  struct stat source {};
  source.st_mode = S_IFREG | 04755;
  EXPECT_EQ(dos::host_access::CreationMode(source), 0700u);
  source.st_mode = S_IFREG | 0044;
  EXPECT_EQ(dos::host_access::CreationMode(source), 0u);

  const struct {
    mode_t source;
    bool owner_kept;
    bool group_kept;
    mode_t final_mode;
  } rows[] = {
      {S_IFREG | 0640, true, true, 0640},    {S_IFREG | 04755, true, true, 04755},
      {S_IFREG | 06755, false, true, 02755},  // set-user-ID goes with the owner
      {S_IFREG | 02750, true, false, 0700},   // set-group-ID and group bits with the group
      {S_IFREG | 0674, true, false, 0644},    // the new group gets what others get at most
      {S_IFREG | 0600, false, false, 0600},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(dos::host_access::FinalMode(row.source, row.owner_kept, row.group_kept),
              row.final_mode)
        << std::oct << row.source << " " << row.owner_kept << row.group_kept;
  }
}

TEST(CopyAccess, WhatACopyCannotRecreateTravelsByRename) {
  using rebuild::Travel;
  const auto facts = [](std::uint32_t links, dos::Ownership owner,
                        dos::ExtraAttributes attributes) {
    dos::CopyFacts f;
    f.links = links;
    f.ownership = owner;
    f.attributes = attributes;
    return f;
  };
  const dos::Ownership settable = dos::Ownership::Settable;
  const dos::Ownership foreign = dos::Ownership::NotSettable;
  const dos::ExtraAttributes plain = dos::ExtraAttributes::Settable;
  const dos::ExtraAttributes guarded = dos::ExtraAttributes::NotSettable;
  const struct {
    MoveMethod method;
    dos::CopyFacts facts;
    Travel travel;
  } rows[] = {
      {MoveMethod::Copy, facts(1, settable, plain), Travel::Copy},
      {MoveMethod::Copy, facts(2, settable, plain), Travel::RenameForLinks},
      {MoveMethod::Copy, facts(3, foreign, guarded), Travel::RenameForLinks},
      {MoveMethod::Copy, facts(1, foreign, plain), Travel::RenameForOwner},
      {MoveMethod::Copy, facts(1, settable, guarded), Travel::RenameForAttributes},
      {MoveMethod::Rename, facts(2, foreign, guarded), Travel::Rename},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(rebuild::ChooseTravel(row.method, row.facts), row.travel) << row.facts.links;
  }
}

// Where a rename between folders can lose its entry in a power cut, --move's files are
// copied instead and a run that moves folders is refused; elsewhere nothing changes.
TEST(CopyAccess, MethodOnVolume) {
  using dos::FolderRename;
  const struct {
    MoveMethod wanted;
    FolderRename volume;
    MoveMethod method;
  } rows[] = {
      {MoveMethod::Copy, FolderRename::KeepsOne, MoveMethod::Copy},
      {MoveMethod::Rename, FolderRename::KeepsOne, MoveMethod::Rename},
      {MoveMethod::RenameOnly, FolderRename::KeepsOne, MoveMethod::RenameOnly},
      {MoveMethod::Copy, FolderRename::MayLoseIt, MoveMethod::Copy},
      {MoveMethod::Rename, FolderRename::MayLoseIt, MoveMethod::Copy},
      // A folder is never copied: such a run does not start (below).
      {MoveMethod::RenameOnly, FolderRename::MayLoseIt, MoveMethod::RenameOnly},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(rebuild::MethodOnVolume(row.wanted, row.volume), row.method);
  }
  EXPECT_FALSE(rebuild::FolderMoveRefusal(false, FolderRename::MayLoseIt));
  EXPECT_FALSE(rebuild::FolderMoveRefusal(true, FolderRename::KeepsOne));
  const std::optional<std::string> refusal =
      rebuild::FolderMoveRefusal(true, FolderRename::MayLoseIt);
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("--folders=stay"), std::string::npos);
  EXPECT_NE(refusal->find("--unmount"), std::string::npos);
}

// A time zone for the length of one test.
class InTimeZone {
 public:
  explicit InTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~InTimeZone() {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

using CopyTimeTest = testing::ScratchDirectoryTest;

// DOS passes two-second local stamps; the file keeps its own time where the file
// system holds it: nanoseconds, before 1980, after 2107, and the hour that comes twice
// when the clocks go back (2023-10-29 in Berlin: 02:30 CEST came back as 02:30 CET).
TEST_F(CopyTimeTest, TheSourcesOwnModificationTimeComesAlong) {
  const InTimeZone berlin("Europe/Berlin");
  const struct timespec stamps[] = {
      {1698539400, 0},          // 2023-10-29 02:30 CEST, the first 02:30 of that night
      {1698543000, 0},          // 02:30 CET, the second one
      {1614834367, 123456789},  // 2021-03-04 05:06:07.123456789 UTC
      {-305128800, 500000000},  // 1960
      {7258118401, 250000000},  // 2200
      {0, 0},
  };
  for (const struct timespec& stamp : stamps) {
    SCOPED_TRACE(stamp.tv_sec);
    testing::WriteFile("src", "dated");
    const struct timespec times[2] = {stamp, stamp};
    ASSERT_EQ(utimensat(AT_FDCWD, "src", times, 0), 0);
    ErrorCode error = -1;
    FileCopy("src", "copy", error, CreateDisposition::New);
    ASSERT_EQ(error, 0);
    struct stat st {};
    ASSERT_EQ(stat("copy", &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, stamp.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, stamp.tv_nsec);
    ASSERT_EQ(unlink("copy"), 0);
  }
}

}  // namespace
}  // namespace kovalin
