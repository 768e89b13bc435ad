// FileCopy against real files: the copy equals its source byte for byte at the sizes
// around the 2048-byte copy buffer, and carries the source's DOS date and time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <string>

#include "filesvc/filesvc.h"
#include "filesvc_test_support.h"
#include "platform/file_state.h"
#include "platform/files.h"

namespace kovalin {
namespace {

namespace fs = std::filesystem;

dos::PackedDateTime StampOf(const std::string& name) {
  const dos::Result<dos::Handle> opened = dos::Open(name, dos::OpenMode::ReadDenyNone);
  EXPECT_TRUE(opened.ok()) << name << ": " << dos::Code(opened.error());
  if (!opened.ok()) return {};
  const dos::Result<dos::PackedDateTime> stamp = dos::GetFileDateTime(opened.value());
  EXPECT_TRUE(stamp.ok());
  EXPECT_EQ(dos::Close(opened.value()), dos::DosError::None);
  return stamp.value();
}

using FileCopyTest = testing::ScratchDirectoryTest;

TEST_F(FileCopyTest, CopyEqualsSourceAndCarriesItsDateAndTime) {
  const std::size_t sizes[] = {0, 1, 2047, 2048, 2049, 4096, 3 * 1024 * 1024 + 17};
  fs::create_directory("zk_temp");
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string bytes = testing::Pattern(size);
    testing::WriteFile("SOURCE.DAT", bytes);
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
    EXPECT_EQ((source.date >> 9) + 1980, 2001);
    // A file system with finer stamps than DOS keeps the source's own time: :07 stays
    // :07, not DOS's :06.
    EXPECT_EQ(fs::last_write_time("zk_temp/COPY.DAT"), testing::OddSecondTime());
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
  for (const char* source : {"missing.txt", "nodir\\a.txt", "sub"}) {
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
  EXPECT_EQ(fs::last_write_time("taken.txt"), testing::OddSecondTime());
}

// What a caller that deletes the source is told: whether the destination is this
// copy's own, and the source through its handle from the open to the end, so that a
// write while it was copied shows, and so does a replacement by name.
TEST_F(FileCopyTest, TheReportTellsTheDestinationMadeAndTheSourceAsItsHandleSawIt) {
  testing::WriteFile("a.txt", testing::Pattern(5000));
  testing::WriteFile("taken.txt", "the only copy");

  ErrorCode error = -1;
  CopyReport taken;
  FileCopy("a.txt", "taken.txt", error, CreateDisposition::New, CopyCommit::Destination, &taken);
  EXPECT_EQ(error, 80);
  EXPECT_EQ(taken.destination, CopyReport::Destination::NotMade);
  CopyReport missing;
  FileCopy("missing.txt", "free.txt", error, CreateDisposition::New, CopyCommit::Destination,
           &missing);
  EXPECT_EQ(error, 2);
  EXPECT_EQ(missing.destination, CopyReport::Destination::NotMade);

  CopyReport still;
  FileCopy("a.txt", "still.txt", error, CreateDisposition::New, CopyCommit::Destination, &still);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(still.destination, CopyReport::Destination::Made);
  ASSERT_TRUE(still.source_at_open.ok() && still.source_at_end.ok());
  EXPECT_EQ(still.source_at_open.value(), still.source_at_end.value());
  const dos::Result<dos::FileState> by_name = dos::GetFileState("a.txt");
  ASSERT_TRUE(by_name.ok());
  EXPECT_EQ(still.source_at_end.value().inode, by_name.value().inode);
  EXPECT_EQ(still.source_at_end.value().device, by_name.value().device);
  EXPECT_EQ(still.source_at_end.value().changed_ns, by_name.value().changed_ns);

  // Another program's save while the copy is under way: written to the file in place,
  // or a new file renamed over its name (the copy goes on with the file it opened).
  enum class Save { InPlace, RenamedOver };
  for (const Save save : {Save::InPlace, Save::RenamedOver}) {
    SCOPED_TRACE(static_cast<int>(save));
    fs::remove("copy.txt");
    struct Context {
      Save save;
      bool done = false;
    } context{save};
    const CopyWatch watch(
        [](void* c, std::uint64_t) {
          auto& context = *static_cast<Context*>(c);
          if (context.done) return;
          context.done = true;
          if (context.save == Save::InPlace) {
            testing::WriteFile("a.txt", testing::Pattern(5000) + "saved");
          } else {
            testing::WriteFile("a.new", "saved");
            fs::rename("a.new", "a.txt");
          }
        },
        &context);
    CopyReport report;
    FileCopy("a.txt", "copy.txt", error, CreateDisposition::New, CopyCommit::Destination, &report);
    ASSERT_EQ(error, 0);
    ASSERT_TRUE(report.source_at_open.ok() && report.source_at_end.ok());
    // Replaced by name, the file copied lost its last link: that changes it too.
    EXPECT_FALSE(report.source_at_open.value() == report.source_at_end.value());
    const dos::Result<dos::FileState> now = dos::GetFileState("a.txt");
    ASSERT_TRUE(now.ok());
    EXPECT_EQ(report.source_at_end.value().inode == now.value().inode, save == Save::InPlace);
    testing::WriteFile("a.txt", testing::Pattern(5000));
  }
}

// A caller that asks gets the source's handle still open after the copy (only after
// one that got to its end), reaching the very file copied after a rename aside and its
// delete; FileCloseSource closes it, once.
TEST_F(FileCopyTest, TheSourceStaysOpenWhereTheCallerAsks) {
  testing::WriteFile("a.txt", testing::Pattern(5000));
  ErrorCode error = -1;
  CopyReport closed;
  FileCopy("a.txt", "closed.txt", error, CreateDisposition::New, CopyCommit::Destination, &closed);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(closed.source, dos::kNoHandle);

  CopyReport failed;
  failed.keep = CopyReport::Source::KeptOpen;
  FileCopy("a.txt", "closed.txt", error, CreateDisposition::New, CopyCommit::Destination, &failed);
  EXPECT_EQ(error, 80);
  EXPECT_EQ(failed.source, dos::kNoHandle);

  CopyReport kept;
  kept.keep = CopyReport::Source::KeptOpen;
  FileCopy("a.txt", "kept.txt", error, CreateDisposition::New, CopyCommit::Destination, &kept);
  ASSERT_EQ(error, 0);
  ASSERT_NE(kept.source, dos::kNoHandle);
  fs::rename("a.txt", "aside.txt");
  fs::remove("aside.txt");
  const dos::Result<dos::FileState> held = dos::GetHandleState(kept.source, dos::StateAt::Now);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(held.value().inode, kept.source_at_end.value().inode);
  EXPECT_EQ(held.value().links, 0U);
  const dos::Handle handle = kept.source;
  FileCloseSource(kept);
  EXPECT_EQ(kept.source, dos::kNoHandle);
  EXPECT_EQ(dos::GetHandleState(handle, dos::StateAt::Now).error(), dos::DosError::InvalidHandle);
  FileCloseSource(kept);
}

// On a file system with POSIX permissions the copy has its source's mode (FAT, where
// the attribute byte is real and is not copied, is shown under User-Mode Linux).
TEST_F(FileCopyTest, ThePermissionBitsComeAlong) {
  for (const fs::perms mode :
       {fs::perms(0444), fs::perms(0750), fs::perms(0600), fs::perms(04755)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    testing::WriteFile("src.txt", "source");
    fs::permissions("src.txt", mode);
    ErrorCode error = -1;
    FileCopy("src.txt", "copy.txt", error, CreateDisposition::New);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(fs::status("copy.txt").permissions(), mode);
    EXPECT_EQ(testing::ReadFile("copy.txt"), "source");
    fs::remove("copy.txt");
    fs::remove("src.txt");
  }
}

TEST_F(FileCopyTest, CommitAndRenameWork) {
  testing::WriteFile("a.txt", "data");
  ErrorCode error = -1;
  FileCommit("a.txt", error);
  EXPECT_EQ(error, 0);

  FileRename("a.txt", "b.txt", error);
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(fs::exists("a.txt"));
  EXPECT_EQ(testing::ReadFile("b.txt"), "data");
}

}  // namespace
}  // namespace kovalin
