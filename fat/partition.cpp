// MBR and GPT partition tables, and the volume a device holds.
#include "fat/partition.h"

#include <cstring>
#include <optional>
#include <vector>

#include "fat/exfat.h"
#include "fat/fat.h"

namespace kovalin::fat {
namespace {

// The GPT's header and entries, where the protective MBR says there is one.
std::optional<std::vector<PartitionEntry>> ReadGpt(const ReadAt& read) {
  // The header is at LBA 1, so the sector size is also its byte offset. The larger size is tried
  // only when the smaller gives no readable, acceptable header.
  for (const std::uint32_t sector : {512u, 4096u}) {
    std::vector<std::byte> header(sector);
    if (!read(sector, header)) continue;
    const std::optional<GptEntriesPlace> place = ParseGptHeader(header, sector);
    if (!place) continue;
    std::vector<std::byte> entries(place->bytes);
    // An accepted header settles the sector size: entries that cannot be read end the search
    // instead of moving on to 4096.
    if (!read(place->offset, entries)) return std::nullopt;
    return ParseGpt(header, entries, sector);
  }
  return std::nullopt;
}

}  // namespace

bool LooksLikeVolume(Bytes boot) { return LooksLikeFat(boot) || LooksLikeExfat(boot); }

// Byte 4 of an entry is its type, and the table starts at byte 446.
bool IsProtectiveMbr(Bytes sector0) { return Byte(sector0, 446 + 4) == 0xEE; }

std::optional<GptEntriesPlace> ParseGptHeader(Bytes header, std::uint32_t sector_bytes) {
  if (header.size() < 92 || std::memcmp(header.data(), "EFI PART", 8) != 0) return std::nullopt;
  const std::uint64_t entries_lba = Le64(header, 72);
  const std::uint64_t count = Le32(header, 80);
  const std::uint64_t size = Le32(header, 84);
  // Entries are 128 bytes, or a larger power of two; a table of more is no table.
  if (size < 128 || size > 4096 || count > 1024) return std::nullopt;
  return GptEntriesPlace{entries_lba * sector_bytes, count * size};
}

std::optional<std::vector<PartitionEntry>> ParseMbr(Bytes sector0, std::uint64_t device_bytes) {
  if (sector0.size() < 512 || Byte(sector0, 510) != 0x55 || Byte(sector0, 511) != 0xAA)
    return std::nullopt;
  std::vector<PartitionEntry> entries;
  bool any = false;
  for (std::size_t k = 0; k < 4; ++k) {
    const Bytes e = sector0.subspan(446 + 16 * k, 16);
    const unsigned status = Byte(e, 0);
    // The 55h AAh signature alone does not prove a table, since boot sectors end with it too; a
    // status other than 00h or 80h rejects the whole sector.
    if (status != 0x00 && status != 0x80) return std::nullopt;
    const unsigned type = Byte(e, 4);
    // Widened before multiplying: a 32-bit product would wrap from sector 8,388,608 (4 GiB) on.
    const std::uint64_t start = static_cast<std::uint64_t>(Le32(e, 8)) * 512;
    const std::uint64_t bytes = static_cast<std::uint64_t>(Le32(e, 12)) * 512;
    if (type == 0 || bytes == 0) {
      entries.push_back({});
      continue;
    }
    // A partition at sector 0 would cover the table itself. One bad entry refuses the whole table,
    // not just its slot.
    if (start == 0 || start + bytes > device_bytes) return std::nullopt;
    any = true;
    entries.push_back({start, bytes});
  }
  if (!any) return std::nullopt;
  return entries;
}

std::optional<std::vector<PartitionEntry>> ParseGpt(Bytes header, Bytes entries,
                                                    std::uint32_t sector_bytes) {
  if (header.size() < 92 || std::memcmp(header.data(), "EFI PART", 8) != 0) return std::nullopt;
  const std::size_t size = Le32(header, 84);
  if (size < 128) return std::nullopt;
  std::vector<PartitionEntry> out;
  // A tail shorter than one entry is ignored.
  for (std::size_t at = 0; at + size <= entries.size(); at += size) {
    const Bytes e = entries.subspan(at, size);
    bool unused = true;
    // The first 16 bytes are the partition type GUID; all zero marks an unused entry.
    for (std::size_t k = 0; k < 16; ++k) unused = unused && Byte(e, k) == 0;
    if (unused) {
      out.push_back({});
      continue;
    }
    const std::uint64_t first = Le64(e, 32);
    const std::uint64_t last = Le64(e, 40);
    if (last < first) return std::nullopt;
    // The last LBA is inclusive, hence the + 1: with 512-byte sectors, 2048 to 4095 is 2048
    // sectors, 1 MiB long at offset 1 MiB.
    out.push_back({first * sector_bytes, (last - first + 1) * sector_bytes});
  }
  while (!out.empty() && out.back().bytes == 0) out.pop_back();
  // Only empty slots at the end are dropped, so a gap between partitions still counts in the
  // numbering. A table with no partitions comes back empty, which is not the same as nothing.
  return out;
}

std::optional<std::pair<int, int>> OverlappingPartitions(const std::vector<PartitionEntry>& table) {
  for (std::size_t a = 0; a < table.size(); ++a) {
    for (std::size_t b = a + 1; b < table.size(); ++b) {
      const PartitionEntry& p = table[a];
      const PartitionEntry& q = table[b];
      if (p.bytes == 0 || q.bytes == 0) continue;
      // Ranges are half-open, so a partition that starts exactly where another ends does not
      // overlap it.
      if (p.offset < q.offset + q.bytes && q.offset < p.offset + p.bytes)
        return std::pair{static_cast<int>(a) + 1, static_cast<int>(b) + 1};
    }
  }
  return std::nullopt;
}

Checked<VolumePlace> FindVolume(const ReadAt& read, std::uint64_t device_bytes, int partition) {
  std::vector<std::byte> sector0(512);
  if (device_bytes < sector0.size() || !read(0, sector0)) {
    return Refusal{Refused::NotAVolume, "it is too small to hold a FAT or exFAT volume"};
  }
  // Tried before the table, because a volume's own boot sector can carry the MBR signature. A
  // caller who names a partition skips this and always goes through the table.
  if (partition == 0 && LooksLikeVolume(sector0)) return VolumePlace{0, device_bytes, 0};
  std::optional<std::vector<PartitionEntry>> table = ParseMbr(sector0, device_bytes);
  if (table) {
    for (const PartitionEntry& entry : *table) {
      if (entry.bytes == 0) continue;
      // A protective MBR stands for a GPT.
      if (IsProtectiveMbr(sector0)) {
        // The assignment replaces the vector being looped over, so the break must follow at once.
        // If no GPT can be read, the table becomes nothing and is refused below; the MBR's entries
        // are not used in its place.
        table = ReadGpt(read);
        break;
      }
    }
  }
  if (!table) {
    if (partition != 0) return Refusal{Refused::NotFound, "it has no partition table"};
    return Refusal{Refused::NotAVolume, "it holds no FAT or exFAT volume and no partition table"};
  }
  // The whole table is judged before any partition is chosen, so an overlap elsewhere refuses even
  // a sound partition asked for by number.
  if (const auto overlap = OverlappingPartitions(*table)) {
    return Bad("partitions " + std::to_string(overlap->first) + " and " +
               std::to_string(overlap->second) +
               " of its partition table overlap; check the table with sfdisk --verify");
  }
  for (std::size_t k = 0; k < table->size(); ++k) {
    const PartitionEntry& entry = (*table)[k];
    // ParseMbr has already held its entries to the device's size; ParseGpt is not given that size,
    // so its entries are first checked here.
    if (entry.bytes != 0 && entry.offset + entry.bytes > device_bytes) {
      return Bad("partition " + std::to_string(k + 1) +
                 " of its partition table ends past the end of the device; check the table "
                 "with sfdisk --verify");
    }
  }
  std::vector<std::byte> boot(512);
  for (std::size_t k = 0; k < table->size(); ++k) {
    const PartitionEntry& entry = (*table)[k];
    const int number = static_cast<int>(k) + 1;
    if (partition != 0 && number != partition) continue;
    if (entry.bytes == 0 || entry.offset + entry.bytes > device_bytes) {
      if (partition != 0)
        return Refusal{Refused::NotFound, "it has no partition " + std::to_string(partition)};
      continue;
    }
    // A failed read ends the search even when any partition would do, so a later volume is never
    // picked in place of one that could not be read.
    if (!read(entry.offset, boot)) return Refusal{Refused::Io, "a partition cannot be read"};
    if (LooksLikeVolume(boot)) return VolumePlace{entry.offset, entry.bytes, number};
    if (partition != 0) {
      return Refusal{Refused::NotAVolume, "its partition " + std::to_string(partition) +
                                              " holds no FAT or exFAT volume"};
    }
  }
  // Reached with a number only when no slot in the table has it; an empty slot was answered inside
  // the loop.
  if (partition != 0)
    return Refusal{Refused::NotFound, "it has no partition " + std::to_string(partition)};
  return Refusal{Refused::NotAVolume, "none of its partitions holds a FAT or exFAT volume"};
}

}  // namespace kovalin::fat
