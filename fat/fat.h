#pragma once
// FAT12/16/32: the boot sector's checks and the volume's width, the table of clusters
// and its chains, and the directory entries with their long names, as pure functions
// over the bytes read from the volume; and the walks over a whole volume that the
// mounted side makes through a reader.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fat/bytes.h"
#include "fat/checked.h"
#include "fat/names.h"
#include "fat/reader.h"
#include "fat/records.h"

namespace kovalin::fat {

enum class FatBits { Fat12 = 12, Fat16 = 16, Fat32 = 32 };

struct FatGeometry {
  FatBits bits = FatBits::Fat16;
  std::uint32_t sector_bytes = 512;
  std::uint32_t cluster_bytes = 0;
  std::uint32_t clusters = 0;  // data clusters, numbered 2 .. clusters+1
  std::uint32_t fat_count = 0;
  std::uint64_t fat_offset = 0;  // the first copy; each copy is fat_bytes long
  std::uint64_t fat_bytes = 0;
  std::uint64_t root_offset = 0;  // FAT12/16: the fixed root directory
  std::uint64_t root_bytes = 0;
  std::uint32_t root_cluster = 0;  // FAT32
  std::uint64_t data_offset = 0;
  std::uint64_t volume_bytes = 0;
  bool dirty_flag = false;  // FAT16/32 boot sector: not cleanly unmounted
  std::uint64_t ClusterOffset(std::uint32_t cluster) const {
    return data_offset + static_cast<std::uint64_t>(cluster - 2) * cluster_bytes;
  }
};

// Whether the sector holds a FAT boot sector (its jump, signature and a sector size
// that one can have), before its other fields are judged.
bool LooksLikeFat(Bytes boot);

// Every field the drivers and fsck.fat check, each refused by name; `device_bytes` is
// what holds the volume, which must hold all of it. The width is the kernel driver's:
// FAT32 where the 16-bit sectors-per-FAT field is 0, whatever the cluster count (a
// small FAT32 has fewer than 65,525 clusters), else FAT12 up to 4,084 clusters.
Checked<FatGeometry> ParseFatBoot(Bytes boot, std::uint64_t device_bytes);

// One copy of the table.
class FatTable {
 public:
  FatTable(FatBits bits, std::uint32_t clusters, std::vector<std::byte> bytes)
      : bits_(bits), clusters_(clusters), bytes_(std::move(bytes)) {}
  enum class Kind { Free, Next, End, Bad, Invalid };
  struct Entry {
    Kind kind;
    std::uint32_t next;  // for Next
  };
  Entry At(std::uint32_t cluster) const;
  std::uint32_t clusters() const { return clusters_; }
  // The clean-shutdown bit of entry 1 (FAT16/32): false when the volume is marked dirty.
  bool CleanShutdown() const;
  // The first free clusters in cluster order, at most `limit` of them.
  std::vector<std::uint32_t> FreeClusters(std::size_t limit) const;
  Bytes bytes() const { return bytes_; }

 private:
  FatBits bits_;
  std::uint32_t clusters_;
  std::vector<std::byte> bytes_;
};

// The clusters of a chain from `start`, refusing one that runs into a free, bad or
// out-of-range cluster, loops, or meets a cluster another chain already holds
// (`owner` marks each cluster taken, one flag per cluster). `what` names it.
Checked<std::vector<std::uint32_t>> FollowChain(const FatTable& fat, std::uint32_t start,
                                                std::vector<bool>& owner, const std::string& what);

enum class DirectoryRole { Root, Sub };

// The records of a directory's bytes, with the long-name rules checked: the order
// numbers count down to 1 from the one marked last, every entry of a run carries the
// checksum of the short entry that ends it, and no run is without its short entry.
// `where` names the directory in a refusal.
Checked<std::vector<Record>> ParseFatDirectory(Bytes bytes, FatBits bits, DirectoryRole role,
                                               const std::string& where, const NameDecoder& names);

// The long-name checksum of an 11-byte short name.
std::uint8_t ShortNameChecksum(Bytes name11);

// The geometry of the FAT volume `read` holds (`volume_bytes` long), by ParseFatBoot;
// nothing where it holds none or its boot sector cannot be read.
std::optional<FatGeometry> ReadFatGeometry(const ReadAt& read, std::uint64_t volume_bytes);

enum class LongNames { None, Present, CannotTell };
// Walks every directory of a FAT12/16/32 volume from its root and answers Present at the
// first live long-name entry (attribute 0Fh, not deleted). A damaged chain ends its
// directory (each cluster is read once); CannotTell for what is not a FAT volume or
// cannot be read whole.
LongNames ScanForLongNames(const ReadAt& read, std::uint64_t volume_bytes);

// The slots of the root directory that hold a volume label (attribute 08h, not a
// long-name slot, not deleted). Readdir never shows them, yet no driver puts a new entry
// there. Empty for what is not a FAT volume or cannot be read.
std::vector<int> RootLabelSlots(const ReadAt& read, std::uint64_t volume_bytes);

}  // namespace kovalin::fat
