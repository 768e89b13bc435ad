// Which file systems a run leaves alone because they decide the order of entries
// themselves, told from statfs's magic number and, for ext2/3/4, the directory.
#include <gtest/gtest.h>

#include <linux/magic.h>

#include "driver/volume_check.h"
#include "platform/volume.h"

namespace kovalin {
namespace {

using dos::DirectoryListing;
using dos::FileSystem;

TEST(VolumeCheck, MagicNumbersNameTheFileSystem) {
  const struct {
    std::int64_t magic;
    FileSystem system;
  } rows[] = {
      {MSDOS_SUPER_MAGIC, FileSystem::Fat}, {EXFAT_SUPER_MAGIC, FileSystem::Exfat},
      {FUSE_SUPER_MAGIC, FileSystem::Fuse}, {BTRFS_SUPER_MAGIC, FileSystem::Btrfs},
      {EXT4_SUPER_MAGIC, FileSystem::Ext},  {TMPFS_MAGIC, FileSystem::Tmpfs},
      {XFS_SUPER_MAGIC, FileSystem::Xfs},   {F2FS_SUPER_MAGIC, FileSystem::F2fs},
      {0x2FC12FC1, FileSystem::Zfs},        {NFS_SUPER_MAGIC, FileSystem::Other},
      {0, FileSystem::Other},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(dos::FileSystemOfMagic(row.magic), row.system) << std::hex << row.magic;
  }
}

TEST(VolumeCheck, OnlyFileSystemsThatDecideTheOrderAreRefused) {
  const struct {
    dos::VolumeFacts facts;
    OrderKeeping verdict;
  } rows[] = {
      {{FileSystem::Fat}, OrderKeeping::Keeps},
      {{FileSystem::Exfat}, OrderKeeping::Keeps},
      {{FileSystem::Fuse}, OrderKeeping::Keeps},
      {{FileSystem::Btrfs}, OrderKeeping::Keeps},
      {{FileSystem::Ext, DirectoryListing::InPlace}, OrderKeeping::Keeps},  // no dir_index
      {{FileSystem::Ext, DirectoryListing::ByHash}, OrderKeeping::OwnOrder},
      {{FileSystem::Ext, DirectoryListing::NotAsked}, OrderKeeping::OwnOrder},
      {{FileSystem::Tmpfs}, OrderKeeping::OwnOrder},
      {{FileSystem::Ramfs}, OrderKeeping::OwnOrder},
      {{FileSystem::Xfs}, OrderKeeping::OwnOrder},
      {{FileSystem::F2fs}, OrderKeeping::OwnOrder},
      {{FileSystem::Zfs}, OrderKeeping::OwnOrder},
      {{FileSystem::Other}, OrderKeeping::Unknown},  // runs, and checks afterwards
  };
  for (const auto& row : rows) {
    EXPECT_EQ(JudgeVolume(row.facts), row.verdict) << dos::FileSystemName(row.facts.system);
  }
}

}  // namespace
}  // namespace kovalin
