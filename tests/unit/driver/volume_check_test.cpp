// Which file systems a run leaves alone because they decide the order of entries
// themselves, told from their row of the file-system table and, for ext2/3/4, the
// directory.
#include <gtest/gtest.h>

#include "driver/volume_check.h"
#include "platform/volume.h"

namespace kovalin {
namespace {

using dos::DirectoryListing;
using dos::FileSystem;

TEST(VolumeCheck, OnlyFileSystemsThatDecideTheOrderAreRefused) {
  const struct {
    dos::VolumeFacts facts;
    OrderKeeping verdict;
  } rows[] = {
      {{FileSystem::Vfat}, OrderKeeping::Keeps},
      {{FileSystem::Msdos}, OrderKeeping::Keeps},
      {{FileSystem::Exfat}, OrderKeeping::Keeps},
      {{FileSystem::FuseBlock}, OrderKeeping::Keeps},
      {{FileSystem::ExfatFuse}, OrderKeeping::Keeps},
      {{FileSystem::Ntfs3g}, OrderKeeping::Keeps},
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
      {{FileSystem::Ntfs3}, OrderKeeping::Unknown},
      {{FileSystem::Other}, OrderKeeping::Unknown},  // runs, and checks afterwards
  };
  for (const auto& row : rows) {
    EXPECT_EQ(JudgeVolume(row.facts), row.verdict) << dos::FileSystemName(row.facts.system);
  }
}

}  // namespace
}  // namespace kovalin
