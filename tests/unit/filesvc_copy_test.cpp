// FileCopy against real files: the copy equals its source byte for byte at the sizes
// around the 2048-byte copy buffer, and carries the source's DOS date and time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "filesvc/filesvc.h"
#include "filesvc_test_support.h"
#include "platform/files.h"

namespace kovalin {
namespace {

namespace fs = std::filesystem;

// Copies, commits and renames real files in a scratch folder through the file service, then checks
// their contents, stamps and error codes. The tests prepare files and read them back with the
// host's own file functions, while this helper reads the packed stamp through the dos layer, so a
// copy is judged from both sides. Before a test's first call the error variable holds a value that
// would fail the check, so a call that never sets it cannot pass.
dos::PackedDateTime StampOf(const std::string& name) {
  const dos::Result<dos::Handle> opened = dos::Open(name, dos::OpenMode::ReadDenyNone);
  EXPECT_TRUE(opened.ok()) << name << ": " << dos::Code(opened.error());
  // The check above has already reported the failure; a default stamp is returned so that no
  // handle is taken from a failed result.
  if (!opened.ok()) return {};
  const dos::Result<dos::PackedDateTime> stamp = dos::GetFileDateTime(opened.value());
  EXPECT_TRUE(stamp.ok());
  // The handle must be closed here because the next size rewrites the same two files.
  EXPECT_EQ(dos::Close(opened.value()), dos::DosError::None);
  return stamp.value();
}

using FileCopyTest = testing::ScratchDirectoryTest;

TEST_F(FileCopyTest, CopyEqualsSourceAndCarriesItsDateAndTime) {
  // 2047 to 2049 stand on either side of one full buffer, 4096 is exactly two, and the last size
  // is 1536 full buffers and a tail of 17 bytes.
  const std::size_t sizes[] = {0, 1, 2047, 2048, 2049, 4096, 3 * 1024 * 1024 + 17};
  fs::create_directory("zk_temp");
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string bytes = testing::Pattern(size);
    testing::WriteFile("SOURCE.DAT", bytes);
    // Set after the write, because writing the file would move its time to now.
    fs::last_write_time("SOURCE.DAT", testing::OddSecondTime());

    ErrorCode error = -1;
    FileCopy("SOURCE.DAT", "zk_temp\\COPY.DAT", error);
    ASSERT_EQ(error, 0);
    EXPECT_TRUE(testing::ReadFile("zk_temp/COPY.DAT") == bytes);
    EXPECT_EQ(testing::ReadFile("SOURCE.DAT"), bytes);

    const dos::PackedDateTime source = StampOf("SOURCE.DAT");
    const dos::PackedDateTime copy = StampOf("zk_temp\\COPY.DAT");
    EXPECT_EQ(copy.date, source.date);
    EXPECT_EQ(copy.time, source.time);
    // The packed date keeps the year since 1980 from bit 9 up, so 2001 is stored as 21. This rules
    // out two stamps that agree only because both are empty.
    EXPECT_EQ((source.date >> 9) + 1980, 2001);
    // The host sees the source's time in DOS's two-second steps: :07 becomes :06.
    EXPECT_EQ(fs::last_write_time("zk_temp/COPY.DAT"),
              testing::OddSecondTime() - std::chrono::seconds(1));
  }
}

TEST_F(FileCopyTest, ReplaceOverwritesAnExistingDestination) {
  testing::WriteFile("new.txt", "fresh contents");
  testing::WriteFile("old.txt", std::string(5000, 'o'));  // longer: must be cut back
  ErrorCode error = -1;
  FileCopy("new.txt", "old.txt", error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(testing::ReadFile("old.txt"), "fresh contents");
}

// The destination is replaced only once the source is open: a source that cannot be
// opened leaves the destination as it was.
TEST_F(FileCopyTest, ReplaceLeavesTheDestinationWhenTheSourceCannotBeOpened) {
  testing::WriteFile("old.txt", "the only copy");
  fs::create_directory("sub");
  // Three different failures: no such file, no such folder, and a name that is a folder.
  for (const char* source : {"missing.txt", "nodir\\a.txt", "sub"}) {
    // Zero here, because this test expects a failure: an untouched variable would read as success.
    ErrorCode error = 0;
    FileCopy(source, "old.txt", error);
    EXPECT_NE(error, 0) << source;
    EXPECT_EQ(testing::ReadFile("old.txt"), "the only copy") << source;
  }
}

TEST_F(FileCopyTest, CreateNewCopiesOntoAFreeNameButNeverOntoATakenOne) {
  testing::WriteFile("a.txt", testing::Pattern(3000));
  testing::WriteFile("taken.txt", "the only copy");
  fs::last_write_time("taken.txt", testing::OddSecondTime());

  ErrorCode error = -1;
  FileCopy("a.txt", "free.txt", error, CreateDisposition::New);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(testing::ReadFile("free.txt"), testing::Pattern(3000));

  FileCopy("a.txt", "taken.txt", error, CreateDisposition::New);
  EXPECT_EQ(error, 80);
  EXPECT_EQ(testing::ReadFile("taken.txt"), "the only copy");
  // The odd second is still there. A stamp written in two-second steps would have left :06.
  EXPECT_EQ(fs::last_write_time("taken.txt"), testing::OddSecondTime());
}

TEST_F(FileCopyTest, AttributesAreNotCopied) {
  testing::WriteFile("ro.txt", "read-only source");
  fs::permissions("ro.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  ErrorCode error = -1;
  FileCopy("ro.txt", "copy.txt", error);
  ASSERT_EQ(error, 0);
  const dos::Result<std::uint8_t> attributes = dos::GetAttributes("copy.txt");
  ASSERT_TRUE(attributes.ok());
  // Only the read-only bit is looked at, so the copy may carry other attributes.
  EXPECT_EQ(attributes.value() & dos::attr::ReadOnly, 0);
}

TEST_F(FileCopyTest, CommitAndRenameWork) {
  testing::WriteFile("a.txt", "data");
  ErrorCode error = -1;
  FileCommit("a.txt", error);
  EXPECT_EQ(error, 0);

  FileRename("a.txt", "b.txt", error);
  EXPECT_EQ(error, 0);
  // The old name must be gone, which tells a rename from a copy.
  EXPECT_FALSE(fs::exists("a.txt"));
  EXPECT_EQ(testing::ReadFile("b.txt"), "data");
}

}  // namespace
}  // namespace kovalin
