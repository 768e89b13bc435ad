// The file services on real small volumes: a full one and a read-only one. These need
// root and loop devices; without them they skip (and fail under CI).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform_scratch.h"

namespace kovalin::dos {
namespace {

namespace fs = std::filesystem;

// A 1 MiB ext4 image with one file in it, loop-mounted at "mnt" inside the scratch
// directory; the test works inside the mount.
class SmallVolume : public testing::ScratchDirectory {
 protected:
  bool Mount(const char* options) {
    fs::create_directories("seed");
    WriteFile("seed/present", "present data");
    fs::create_directory("mnt");
    const std::string make =
        "truncate -s 1M vol.img && mkfs.ext4 -q -F -m 0 -d seed vol.img >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return false;
    const std::string mount = std::string("mount -o loop,") + options + " vol.img mnt 2>/dev/null";
    if (std::system(mount.c_str()) != 0) return false;
    mounted_ = true;
    fs::current_path("mnt");
    return true;
  }
  void TearDown() override {
    fs::current_path(scratch_.path());
    if (mounted_) {
      EXPECT_EQ(std::system("umount mnt"), 0);  // -o loop detaches the device too
    }
    testing::ScratchDirectory::TearDown();
  }
  bool mounted_ = false;
};

TEST_F(SmallVolume, AFullDiskShowsAsAShortWriteAndThenZeroBytes) {
  if (!Mount("rw")) KOVALIN_SKIP_UNLESS_CI("needs root, loop devices and mkfs.ext4");
  const Result<Handle> h = Create("big", 0);
  ASSERT_TRUE(h.ok());
  std::array<std::byte, 60000> chunk{};
  std::size_t total = 0;
  bool short_write = false;
  for (int i = 0; i < 100 && !short_write; ++i) {
    const Result<std::uint16_t> put = Write(h.value(), chunk);
    ASSERT_TRUE(put.ok()) << "a full disk is never an error, got " << Code(put.error());
    total += put.value();
    short_write = put.value() < chunk.size();
  }
  EXPECT_TRUE(short_write);
  EXPECT_GT(total, 0u);
  // Nothing more fits: 0 bytes written, still not an error.
  const Result<std::uint16_t> none = Write(h.value(), chunk);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value(), 0);
  EXPECT_EQ(Close(h.value()), DosError::None);
  EXPECT_EQ(fs::file_size("big"), total);
  EXPECT_EQ(ReadFile("present"), "present data");
}

TEST_F(SmallVolume, AReadOnlyMountRaisesWriteProtectAndTheAnswerDecides) {
  if (!Mount("ro")) KOVALIN_SKIP_UNLESS_CI("needs root, loop devices and mkfs.ext4");
  {
    testing::RecordingHandler handler(CriticalAction::Fail);
    EXPECT_EQ(Create("new", 0).error(), DosError::WriteProtect);
    EXPECT_EQ(Create("present", 0).error(), DosError::WriteProtect);
    EXPECT_EQ(Delete("present"), DosError::WriteProtect);
    EXPECT_EQ(MakeDirectory("dir"), DosError::WriteProtect);
    EXPECT_EQ(Rename("present", "moved"), DosError::WriteProtect);
    EXPECT_EQ(handler.calls, 5);
    EXPECT_EQ(handler.last, CriticalCode::WriteProtect);
    // Reading raises nothing.
    const Result<Handle> h = Open("present", OpenMode::ReadDenyWrite);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(Close(h.value()), DosError::None);
    EXPECT_EQ(handler.calls, 5);
  }
  {
    // Ignore: the service returns as if it had worked, with no handle to show for it.
    testing::RecordingHandler handler(CriticalAction::Ignore);
    const Result<Handle> h = Create("new", 0);
    EXPECT_TRUE(h.ok());
    EXPECT_EQ(h.value(), kNoHandle);
    EXPECT_EQ(Delete("present"), DosError::None);
    EXPECT_EQ(handler.calls, 2);
  }
  {
    // Retry and Abort are taken as Fail: the layer neither retries nor ends the run.
    testing::RecordingHandler handler(CriticalAction::Retry);
    EXPECT_EQ(Delete("present"), DosError::WriteProtect);
    EXPECT_EQ(handler.calls, 1);
  }
  // No handler in the vector: Fail.
  ASSERT_EQ(GetCriticalVector(), nullptr);
  EXPECT_EQ(Delete("present"), DosError::WriteProtect);
  EXPECT_EQ(ReadFile("present"), "present data");
}

}  // namespace
}  // namespace kovalin::dos
