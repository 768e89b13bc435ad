#include "driver/volume_check.h"

namespace kovalin {

OrderKeeping JudgeVolume(const dos::VolumeFacts& facts) {
  using dos::FileSystem;
  switch (facts.system) {
    case FileSystem::Fat:
    case FileSystem::Exfat:
    case FileSystem::Fuse:  // mount.exfat-fuse: in order on disk, newest first while mounted
    case FileSystem::Btrfs:
      return OrderKeeping::Keeps;
    case FileSystem::Ext:
      return facts.listing == dos::DirectoryListing::InPlace ? OrderKeeping::Keeps
                                                             : OrderKeeping::OwnOrder;
    case FileSystem::Tmpfs:
    case FileSystem::Ramfs:
    case FileSystem::Xfs:
    case FileSystem::F2fs:
    case FileSystem::Zfs:
      return OrderKeeping::OwnOrder;
    case FileSystem::Other:
      break;
  }
  return OrderKeeping::Unknown;
}

std::string OwnOrderSentence(const dos::VolumeFacts& facts) {
  const std::string name(dos::FileSystemName(facts.system));
  std::string how;
  switch (facts.system) {
    case dos::FileSystem::Ext:
      how = "this " + name + " directory lists its entries by name hash";
      break;
    case dos::FileSystem::Tmpfs:
    case dos::FileSystem::Ramfs:
      how = name + " lists the newest entries first";
      break;
    default:
      how = name + " keeps its own order of entries";
      break;
  }
  return how + ", so ordering cannot change it and nothing was touched; order on disk "
               "matters on a FAT or exFAT volume (--force runs anyway)";
}

}  // namespace kovalin
