#pragma once
// exFAT: the boot region's checks, the entry sets of a directory, the allocation
// bitmap's and up-case table's places and names compared by the volume's up-case
// table, as pure functions over the bytes read from the volume; and the reading of a
// directory's clusters through a reader, for the mounted side.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fat/bytes.h"
#include "fat/checked.h"
#include "fat/names.h"
#include "fat/reader.h"
#include "fat/records.h"

namespace kovalin::fat {

// Whether the sector holds an exFAT boot sector (its name and signature), before its
// other fields are judged.
bool LooksLikeExfat(Bytes boot);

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

// The bytes of the main boot region its first sector claims: 12 sectors of the size it
// gives, or of 512 bytes where that size cannot be (ParseExfatBoot refuses it by name).
std::size_t ExfatBootRegionBytes(Bytes first_sector);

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
Checked<std::vector<Record>> ParseExfatDirectory(Bytes bytes, const std::string& where,
                                                 const NameDecoder& names);

// Where the allocation bitmap is, from the root directory's entries.
struct BitmapPlace {
  std::uint32_t first_cluster = 0;
  std::uint64_t bytes = 0;
};
Checked<BitmapPlace> FindBitmap(Bytes root, const std::string& where);

// The up-case table: the upper case of each UTF-16 unit, as the volume compares
// names. Units past its end, and every unit of an empty table, map to themselves.
class UpcaseTable {
 public:
  UpcaseTable() = default;
  // From the table's bytes as the volume stores them: a run of FFFFh and a count
  // stands for that many units that map to themselves.
  static UpcaseTable FromBytes(Bytes stored);
  char16_t Upper(char16_t unit) const { return unit < upper_.size() ? upper_[unit] : unit; }
  bool Equal(std::u16string_view a, std::u16string_view b) const;

 private:
  std::u16string upper_;
};

// Where the up-case table is, from the root directory's entries.
struct UpcasePlace {
  std::uint32_t first_cluster = 0;
  std::uint64_t bytes = 0;
};
std::optional<UpcasePlace> FindUpcaseTable(Bytes root);

// The folder of a directory's bytes whose name is `name` by the volume's up-case
// table; nothing where none is, a refusal where the directory does not parse.
Checked<std::optional<Record>> FindExfatFolder(Bytes directory, std::u16string_view name,
                                               const UpcaseTable& upcase, const std::string& where);

// The bytes of a file's or directory's clusters from `first`: `length` bytes of
// contiguous clusters where it has no FAT chain, else its chain in the active FAT, an
// entry read at a time. Nothing where a read fails; a chain that breaks ends it, and
// at most 65,536 clusters are read, so a damaged one cannot loop.
std::optional<std::vector<std::byte>> ReadExfatClusters(const ReadAt& read, const ExfatGeometry& g,
                                                        std::uint32_t first, bool contiguous,
                                                        std::uint64_t length);

// The geometry of the exFAT volume `read` holds (`volume_bytes` long), by
// ParseExfatBoot; nothing where it holds none or its boot region cannot be read.
std::optional<ExfatGeometry> ReadExfatGeometry(const ReadAt& read, std::uint64_t volume_bytes);

}  // namespace kovalin::fat
