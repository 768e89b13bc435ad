#pragma once
// exFAT: the boot region's checks and the entry sets of a directory, as pure
// functions over the bytes read from the volume.
#include <cstdint>
#include <string>
#include <vector>

#include "image/bytes.h"
#include "image/checked.h"
#include "image/directory.h"

namespace kovalin::image {

struct ExfatGeometry {
  std::uint32_t sector_bytes = 512;
  std::uint32_t cluster_bytes = 0;
  std::uint32_t clusters = 0;    // numbered 2 .. clusters+1
  std::uint64_t fat_offset = 0;  // the active FAT
  std::uint64_t fat_bytes = 0;
  std::uint64_t heap_offset = 0;
  std::uint32_t root_cluster = 0;
  std::uint64_t volume_bytes = 0;
  std::uint32_t boot_checksum = 0;  // of the main boot region (it leaves out the flags)
  bool dirty = false;
  std::uint64_t ClusterOffset(std::uint32_t cluster) const {
    return heap_offset + static_cast<std::uint64_t>(cluster - 2) * cluster_bytes;
  }
};

// The main boot region's checksum over its first 11 sectors (`region`), leaving out
// the volume flags and the percent in use, which change without the checksum.
std::uint32_t ExfatBootChecksum(Bytes region, std::uint32_t sector_bytes);

// `region` holds the main boot region's 12 sectors; every field is checked, each
// refused by name, and the checksum sector must hold the region's checksum.
Checked<ExfatGeometry> ParseExfatBoot(Bytes region, std::uint64_t device_bytes);

// The checksum of an entry set, its bytes 2 and 3 (the checksum itself) left out.
std::uint16_t EntrySetChecksum(Bytes set);

// The records of a directory's bytes: each file's entry set (its file entry, stream
// extension and names) with its checksum, its count of secondary entries and its name
// length checked; the bitmap, up-case table, GUID and label as records that keep
// their places; deleted sets dropped. `where` names the directory in a refusal.
Checked<std::vector<Record>> ParseExfatDirectory(Bytes bytes, const std::string& where);

// Where the allocation bitmap is, from the root directory's entries.
struct BitmapPlace {
  std::uint32_t first_cluster = 0;
  std::uint64_t bytes = 0;
};
Checked<BitmapPlace> FindBitmap(Bytes root, const std::string& where);

}  // namespace kovalin::image
