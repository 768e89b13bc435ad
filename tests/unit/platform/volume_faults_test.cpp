// The file services on real small volumes: a full one and a read-only one. These need
// root and loop devices; without them they skip (and fail under CI).
#include <gtest/gtest.h>

#include <array>
#include <span>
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

// Writes gather in the handle's buffer, so the write that sends it out onto the full
// disk is the one that falls short. The handle writes nothing more after that, and a
// commit of it never succeeds: bytes it reported written are not on the disk.
TEST_F(SmallVolume, AFullDiskShowsAsAShortWriteAndThenZeroBytes) {
  if (!Mount("rw")) KOVALIN_SKIP_UNLESS_CI("needs root, loop devices and mkfs.ext4");
  const Result<Handle> h = Create("big", 0);
  ASSERT_TRUE(h.ok());
  std::array<std::byte, 60000> chunk{};
  for (std::size_t k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<std::byte>(k % 251);
  std::size_t total = 0;
  bool short_write = false;
  for (int i = 0; i < 100 && !short_write; ++i) {
    const Result<std::uint16_t> put = Write(h.value(), chunk);
    ASSERT_TRUE(put.ok()) << "a full disk is never an error, got " << Code(put.error());
    total += put.value();
    short_write = put.value() < chunk.size();
  }
  ASSERT_TRUE(short_write);
  EXPECT_GT(total, 0u);
  // Nothing more: 0 bytes written, still not an error.
  const Result<std::uint16_t> none = Write(h.value(), std::span<const std::byte>(chunk).first(100));
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value(), 0);
  EXPECT_EQ(Commit(h.value()), DosError::InsufficientDiskSpace);
  EXPECT_EQ(Close(h.value()), DosError::None);  // reported already
  // What reached the disk is the start of what was written, nothing else.
  const std::string on_disk = ReadFile("big");
  EXPECT_LT(on_disk.size(), total);
  for (std::size_t k = 0; k < on_disk.size(); ++k) {
    ASSERT_EQ(static_cast<unsigned char>(on_disk[k]), (k % 60000) % 251) << "byte " << k;
  }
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
