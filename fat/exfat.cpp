// exFAT: the boot region, entry sets, the up-case table and a directory's clusters.
#include "fat/exfat.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kovalin::fat {
namespace {

// The type byte is made of flags: 80h in use, 40h secondary, 20h benign. So C0h and C1h are
// secondaries, while 81h to 85h are critical primaries.
constexpr unsigned kInUse = 0x80;
constexpr unsigned kBitmap = 0x81;
constexpr unsigned kUpcase = 0x82;
constexpr unsigned kLabel = 0x83;
constexpr unsigned kFile = 0x85;
constexpr unsigned kStream = 0xC0;
constexpr unsigned kName = 0xC1;
constexpr std::size_t kUnitsPerName = 15;
constexpr std::size_t kMaxName = 255;

// exFAT's timestamps: a DOS date and time, the date in the high half.
std::int64_t ExfatSeconds(std::uint32_t stamp) {
  return DosDateTimeSeconds(static_cast<std::uint16_t>(stamp >> 16),
                            static_cast<std::uint16_t>(stamp & 0xFFFF));
}

// A directory's records with each name's UTF-16 units, as ParseExfatDirectory reads
// them; the names are decoded by the caller.
struct RawRecords {
  // Grows in step with `names`, so an index means the same entry set in both.
  std::vector<Record> records;
  std::vector<std::u16string> names;  // one a record; empty for what is no file or folder
};
Checked<RawRecords> ParseRaw(Bytes bytes, const std::string& where);

}  // namespace

bool LooksLikeExfat(Bytes boot) {
  // The size is tested first, which keeps the reads behind it inside the span.
  return boot.size() >= 512 && std::memcmp(boot.data() + 3, "EXFAT   ", 8) == 0 &&
         Byte(boot, 510) == 0x55 && Byte(boot, 511) == 0xAA;
}

std::size_t ExfatBootRegionBytes(Bytes first_sector) {
  const unsigned shift = Byte(first_sector, 108);
  // A shift of 9 gives 12 * 512 = 6144 bytes, a shift of 12 gives 49,152.
  return 12 * (shift >= 9 && shift <= 12 ? std::size_t{1} << shift : 512);
}

std::uint32_t ExfatBootChecksum(Bytes region, std::uint32_t sector_bytes) {
  std::uint32_t sum = 0;
  for (std::size_t k = 0; k < 11 * static_cast<std::size_t>(sector_bytes); ++k) {
    // Bytes 106 and 107 are the volume flags, 112 the percent in use.
    if (k == 106 || k == 107 || k == 112) continue;
    // Rotates the sum right by one bit, then adds the byte, wrapping at 32 bits: a sum of 3 and a
    // byte of 5 give 80000000h + 1 + 5 = 80000006h.
    sum = ((sum & 1) != 0 ? 0x80000000u : 0) + (sum >> 1) + Byte(region, k);
  }
  return sum;
}

Checked<ExfatGeometry> ParseExfatBoot(Bytes region, std::uint64_t device_bytes) {
  ExfatGeometry g;
  const unsigned sector_shift = Byte(region, 108);
  const unsigned cluster_shift = Byte(region, 109);
  // Both shifts are judged before anything is derived from them: the region's length, the
  // checksum's range and every offset below depend on the sector size.
  if (sector_shift < 9 || sector_shift > 12) {
    return Bad("the sector size (2^" + std::to_string(sector_shift) +
               " bytes) is not 512 to 4096 bytes");
  }
  // The two shifts together may reach 25, since 2^25 bytes are 32 MB; 512-byte sectors thus allow
  // a cluster shift of up to 16. The sector shift is at most 12 here, so the subtraction cannot
  // wrap.
  if (cluster_shift > 25 - sector_shift) {
    return Bad("the cluster size (2^" + std::to_string(cluster_shift) +
               " sectors) is more than 32 MB");
  }
  g.sector_bytes = 1u << sector_shift;
  g.cluster_bytes = g.sector_bytes << cluster_shift;
  // The checksum reads 11 sectors and the comparison a twelfth, so all 12 must be there first.
  if (region.size() < 12 * static_cast<std::size_t>(g.sector_bytes))
    return Bad("the boot region is cut short");
  for (std::size_t k = 11; k < 64; ++k) {
    if (Byte(region, k) != 0) return Bad("the boot sector's must-be-zero field is not zero");
  }
  const std::uint32_t checksum = ExfatBootChecksum(region, g.sector_bytes);
  const Bytes sum_sector =
      region.subspan(11 * static_cast<std::size_t>(g.sector_bytes), g.sector_bytes);
  // The twelfth sector repeats the one 32-bit sum from end to end, 128 times in 512 bytes, and
  // every copy must match.
  for (std::size_t k = 0; k < g.sector_bytes; k += 4) {
    if (Le32(sum_sector, k) != checksum) return Bad("the boot region's checksum is wrong");
  }
  g.boot_checksum = checksum;
  const std::uint64_t volume_sectors = Le64(region, 72);
  const std::uint32_t fat_offset = Le32(region, 80);
  const std::uint32_t fat_length = Le32(region, 84);
  const std::uint32_t heap_offset = Le32(region, 88);
  g.clusters = Le32(region, 92);
  g.root_cluster = Le32(region, 96);
  const std::uint16_t flags = Le16(region, 106);
  const unsigned fats = Byte(region, 110);
  if (fats != 1 && fats != 2)
    return Bad("the FAT count (" + std::to_string(fats) + ") is not 1 or 2");
  // Sectors 0 to 11 are the main boot region and 12 to 23 its backup, so 24 is the first a FAT can
  // take.
  if (fat_offset < 24)
    return Bad("the FAT offset (" + std::to_string(fat_offset) +
               " sectors) lies in the boot regions");
  // An entry takes 4 bytes, and entries 0 and 1 belong to no cluster: 1000 clusters need 4008
  // bytes, which 8 sectors of 512 bytes hold. The cast comes before the + 2, so a huge count does
  // not wrap.
  if (static_cast<std::uint64_t>(fat_length) * g.sector_bytes <
      (static_cast<std::uint64_t>(g.clusters) + 2) * 4) {
    return Bad("the FAT size (" + std::to_string(fat_length) + " sectors) is too small for its " +
               std::to_string(g.clusters) + " clusters");
  }
  if (heap_offset <
      static_cast<std::uint64_t>(fat_offset) + static_cast<std::uint64_t>(fat_length) * fats) {
    return Bad("the cluster heap (sector " + std::to_string(heap_offset) + ") overlaps the FAT");
  }
  g.volume_bytes = volume_sectors * g.sector_bytes;
  if (volume_sectors == 0 || g.volume_bytes > device_bytes) {
    return Bad("the total size (" + std::to_string(volume_sectors) +
               " sectors) is more than the image or device holds (" +
               std::to_string(device_bytes / g.sector_bytes) + ")");
  }
  // The shift turns clusters into sectors, in 64 bits: a heap at sector 4096 with 1000 clusters of
  // 8 sectors needs a volume of at least 12,096 sectors.
  if (g.clusters == 0 ||
      heap_offset + (static_cast<std::uint64_t>(g.clusters) << cluster_shift) > volume_sectors) {
    return Bad("the cluster count (" + std::to_string(g.clusters) +
               ") does not fit the total size");
  }
  // Numbering starts at 2, so with 1000 clusters the last one is 1001.
  if (g.root_cluster < 2 || g.root_cluster >= g.clusters + 2) {
    return Bad("the root directory's cluster (" + std::to_string(g.root_cluster) +
               ") is outside the volume");
  }
  if ((flags & 0x04) != 0) return Bad("the volume is marked as having had media failures");
  // A dirty volume still parses; the flag is handed on for the caller to decide, while media
  // failures are refused above.
  g.dirty = (flags & 0x02) != 0;
  // Flag 01h selects the second FAT, which lies directly behind the first, and counts just where
  // there are two. With a FAT offset of 24 and a length of 8 sectors the active one then starts at
  // sector 32.
  const bool second_fat = fats == 2 && (flags & 0x01) != 0;
  g.fat_offset =
      (static_cast<std::uint64_t>(fat_offset) + (second_fat ? fat_length : 0)) * g.sector_bytes;
  g.fat_bytes = static_cast<std::uint64_t>(fat_length) * g.sector_bytes;
  g.heap_offset = static_cast<std::uint64_t>(heap_offset) * g.sector_bytes;
  return g;
}

// The rotate-and-add of the boot checksum in 16 bits: a sum of 3 and a byte of 5 give 8000h + 1 +
// 5 = 8006h. `set` must span the file entry and all its secondaries.
std::uint16_t EntrySetChecksum(Bytes set) {
  std::uint16_t sum = 0;
  for (std::size_t k = 0; k < set.size(); ++k) {
    if (k == 2 || k == 3) continue;
    sum = static_cast<std::uint16_t>(((sum & 1) != 0 ? 0x8000 : 0) + (sum >> 1) + Byte(set, k));
  }
  return sum;
}

Checked<std::vector<Record>> ParseExfatDirectory(Bytes bytes, const std::string& where,
                                                 const NameDecoder& names) {
  Checked<RawRecords> raw = ParseRaw(bytes, where);
  KOVALIN_TRY(raw);
  std::vector<Record>& records = raw.value().records;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const std::u16string& name = raw.value().names[k];
    // Labels and system records have an empty name here and stay unnamed; ParseRaw refuses a file
    // or folder without a name, so those are all decoded.
    if (!name.empty()) records[k].name = names.utf16(name);
  }
  // `records` refers into `raw`, so without the move the vector would be copied.
  return std::move(records);
}

namespace {

// Steps through the directory one entry set at a time, so a secondary entry turns up as `type`
// just where its primary is missing or counts too few. One bad set refuses the whole directory.
// Record positions and counts are in entries, not bytes.
Checked<RawRecords> ParseRaw(Bytes bytes, const std::string& where) {
  RawRecords out;
  std::vector<Record>& records = out.records;
  const std::size_t entries = bytes.size() / kEntrySize;
  std::size_t i = 0;
  while (i < entries) {
    const Bytes e = bytes.subspan(i * kEntrySize, kEntrySize);
    const unsigned type = Byte(e, 0);
    if (type == 0) break;  // the end of the directory
    if ((type & kInUse) == 0) {
      ++i;  // a deleted entry: dropped
      continue;
    }
    Record record;
    record.first = i;
    if (type != kFile) {
      // The volume's own entries and benign primaries keep their places, with any
      // secondary entries they count (none for the bitmap, up-case table and label).
      if ((type & 0x40) != 0) {
        return Bad("a secondary entry in " + where + " stands without its file entry (entry " +
                   std::to_string(i) + ")");
      }
      // Byte 1 is a secondary count for benign primaries only. In the bitmap's entry it holds
      // flags and in the label's the length of the label, so reading it as a count there would
      // swallow the entries behind.
      const bool counts_secondaries = (type & 0x20) != 0;
      record.count = 1 + (counts_secondaries ? Byte(e, 1) : 0);
      record.kind = type == kLabel ? RecordKind::Label : RecordKind::System;
      if (i + record.count > entries) return Bad("an entry set in " + where + " runs past its end");
      records.push_back(record);
      // The empty name keeps both vectors the same length.
      out.names.emplace_back();
      i += record.count;
      continue;
    }
    const unsigned secondaries = Byte(e, 1);
    // A stream extension and at least one name entry must follow a file entry.
    if (secondaries < 2) {
      return Bad("a file entry in " + where + " counts " + std::to_string(secondaries) +
                 " secondary entries (entry " + std::to_string(i) + ")");
    }
    record.count = 1 + secondaries;
    if (i + record.count > entries)
      return Bad("an entry set in " + where + " runs past its end (entry " + std::to_string(i) +
                 ")");
    const Bytes set = bytes.subspan(i * kEntrySize, record.count * kEntrySize);
    // Each entry counted must be in use and secondary (80h and 40h both set). Testing this before
    // the checksum lets a set that was cut short be refused as such, with the entry where it
    // breaks.
    for (std::size_t k = 1; k < record.count; ++k) {
      if ((Byte(set, k * kEntrySize) & 0xC0) != 0xC0) {
        return Bad("an entry set in " + where + " is cut short (entry " + std::to_string(i + k) +
                   ")");
      }
    }
    if (EntrySetChecksum(set) != Le16(e, 2)) {
      return Bad("the entry set checksum of entry " + std::to_string(i) + " in " + where +
                 " is wrong");
    }
    const Bytes stream = set.subspan(kEntrySize, kEntrySize);
    if (Byte(stream, 0) != kStream) {
      return Bad("a file entry in " + where + " is not followed by its stream extension (entry " +
                 std::to_string(i) + ")");
    }
    const std::size_t length = Byte(stream, 3);
    if (length == 0)
      return Bad("a name in " + where + " is empty (entry " + std::to_string(i) + ")");
    if (length > kMaxName)
      return Bad("a name in " + where + " is too long (entry " + std::to_string(i) + ")");
    // Rounds up: 15 units need 1 entry, 16 need 2, and 255 need 17.
    const std::size_t name_entries = (length + kUnitsPerName - 1) / kUnitsPerName;
    // The file entry and stream extension take two places, so a 16-unit name needs a set of at
    // least 4. Further secondaries may follow the names; they stay within the record's count and
    // move with it.
    if (record.count < 2 + name_entries) {
      return Bad("a name in " + where + " is longer than its name entries hold (entry " +
                 std::to_string(i) + ")");
    }
    std::u16string name;
    for (std::size_t k = 0; k < name_entries; ++k) {
      const Bytes n = set.subspan((2 + k) * kEntrySize, kEntrySize);
      if (Byte(n, 0) != kName)
        return Bad("a name entry in " + where + " is missing (entry " + std::to_string(i + 2 + k) +
                   ")");
      // Units past the name's length are padding: of a 16-unit name, the first entry gives 15 and
      // the second 1.
      for (std::size_t u = 0; u < kUnitsPerName && name.size() < length; ++u) {
        name.push_back(static_cast<char16_t>(Le16(n, 2 + 2 * u)));
      }
    }
    // The attributes are the 16 bits at byte 4: 10h for a folder, 02h for hidden.
    record.kind = (Le16(e, 4) & 0x10) != 0 ? RecordKind::Folder : RecordKind::File;
    record.hidden = (Le16(e, 4) & 0x02) != 0;
    record.modified = ExfatSeconds(Le32(e, 12));
    record.start = Le32(stream, 20);
    record.size = Le64(stream, 24);
    // Flag 02h says that the clusters follow one another and the FAT holds no chain for them, so
    // they must be read by `size` and not through the FAT.
    record.contiguous = (Byte(stream, 1) & 0x02) != 0;
    records.push_back(std::move(record));
    out.names.push_back(std::move(name));
    // `record` has been moved from, so its count is read from the vector.
    i += records.back().count;
  }
  return out;
}

}  // namespace

Checked<BitmapPlace> FindBitmap(Bytes root, const std::string& where) {
  for (std::size_t at = 0; at + kEntrySize <= root.size(); at += kEntrySize) {
    // Deleted entries need no test of their own: without the in-use bit 81h becomes 01h, which
    // does not match.
    const unsigned type = Byte(root, at);
    if (type == 0) break;
    // With two FATs, the first bitmap belongs to the first.
    if (type == kBitmap && (Byte(root, at + 1) & 0x01) == 0) {
      return BitmapPlace{Le32(root, at + 20), Le64(root, at + 24)};
    }
  }
  return Bad(where + " holds no allocation bitmap");
}

UpcaseTable UpcaseTable::FromBytes(Bytes stored) {
  constexpr std::size_t kUnits = 0x10000;
  UpcaseTable table;
  // The table stops at 65,536 units, one for each value a unit can have, however long the stored
  // bytes are.
  for (std::size_t at = 0; at + 2 <= stored.size() && table.upper_.size() < kUnits; at += 2) {
    const char16_t unit = static_cast<char16_t>(Le16(stored, at));
    // A table that starts with FFFFh 0061h maps 0 to 60h to themselves, and the next stored unit
    // is the upper case of 61h. An FFFFh in the last two bytes has no count and is taken as a
    // plain mapping.
    if (unit == 0xFFFF && at + 4 <= stored.size()) {
      // A run of units that map to themselves.
      const std::size_t run =
          std::min<std::size_t>(Le16(stored, at + 2), kUnits - table.upper_.size());
      for (std::size_t k = 0; k < run; ++k)
        table.upper_.push_back(static_cast<char16_t>(table.upper_.size()));
      // Skips the count; the loop's own step skips the FFFFh.
      at += 2;
      continue;
    }
    table.upper_.push_back(unit);
  }
  return table;
}

bool UpcaseTable::Equal(std::u16string_view a, std::u16string_view b) const {
  // Given both ends, std::equal compares the lengths too, so a name does not match a longer one
  // that begins with it.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [this](char16_t x, char16_t y) { return Upper(x) == Upper(y); });
}

std::optional<UpcasePlace> FindUpcaseTable(Bytes root) {
  for (std::size_t at = 0; at + kEntrySize <= root.size(); at += kEntrySize) {
    const unsigned type = Byte(root, at);
    if (type == 0) break;
    // A missing table is no refusal, unlike a missing bitmap: names can still be compared through
    // an empty table, then by exact units.
    if (type == kUpcase) return UpcasePlace{Le32(root, at + 20), Le64(root, at + 24)};
  }
  return std::nullopt;
}

Checked<std::optional<Record>> FindExfatFolder(Bytes directory, std::u16string_view name,
                                               const UpcaseTable& upcase,
                                               const std::string& where) {
  const Checked<RawRecords> raw = ParseRaw(directory, where);
  KOVALIN_TRY(raw);
  std::optional<Record> found;
  for (std::size_t k = 0; k < raw.value().records.size(); ++k) {
    const Record& record = raw.value().records[k];
    // The loop runs on after a match, so of two folders equal under the table the later one is
    // returned. A file of that name is passed over.
    if (record.kind == RecordKind::Folder && upcase.Equal(raw.value().names[k], name))
      found = record;
  }
  return found;
}

// Whole clusters are returned: a contiguous `length` of 5000 with 4096-byte clusters gives 8192
// bytes. For a chain `length` plays no part, and a `first` outside the volume gives an empty
// vector, not a failure.
std::optional<std::vector<std::byte>> ReadExfatClusters(const ReadAt& read, const ExfatGeometry& g,
                                                        std::uint32_t first, bool contiguous,
                                                        std::uint64_t length) {
  constexpr int kMostClusters = 1 << 16;
  std::vector<std::byte> out;
  std::uint32_t cluster = first;
  for (int count = 0; count < kMostClusters && cluster >= 2 && cluster < g.clusters + 2; ++count) {
    const std::size_t at = out.size();
    out.resize(at + g.cluster_bytes);
    if (!read(g.ClusterOffset(cluster), std::span(out).subspan(at))) return std::nullopt;
    if (contiguous) {
      if (out.size() >= length) break;
      cluster += 1;
      continue;
    }
    std::array<std::byte, 4> next{};
    // 4ULL makes the product 64-bit; in 32 bits, cluster 40000000h times 4 would wrap to 0.
    if (!read(g.fat_offset + cluster * 4ULL, next)) return std::nullopt;
    // The end mark FFFFFFFFh is no valid cluster number, so the loop's own condition stops on it.
    cluster = Le32(next, 0);
  }
  return out;
}

std::optional<ExfatGeometry> ReadExfatGeometry(const ReadAt& read, std::uint64_t volume_bytes) {
  std::array<std::byte, 512> first{};
  if (!read(0, first) || !LooksLikeExfat(first)) return std::nullopt;
  // The first 512 bytes give the sector size, and by it the whole region is read again from offset
  // 0. The reason of a refusal is dropped here; ParseExfatBoot gives it.
  std::vector<std::byte> region(ExfatBootRegionBytes(first));
  if (!read(0, region)) return std::nullopt;
  const Checked<ExfatGeometry> geometry = ParseExfatBoot(region, volume_bytes);
  if (!geometry.ok()) return std::nullopt;
  return geometry.value();
}

}  // namespace kovalin::fat
