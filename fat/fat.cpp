// FAT12/16/32: the boot sector, the table, chains, directory records and the walks.
#include "fat/fat.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <set>

#include "core/ascii_case.h"

namespace kovalin::fat {
namespace {

// Contains the volume bit 08h, so a long-name entry must be told apart before an entry is taken
// for a label.
constexpr unsigned kLongNameAttribute = 0x0F;
constexpr unsigned kDirectoryAttribute = 0x10;
constexpr unsigned kVolumeAttribute = 0x08;
constexpr unsigned kHiddenAttribute = 0x02;
constexpr unsigned kDeleted = 0xE5;
constexpr std::size_t kMaxLongName = 255;  // UTF-16 units
constexpr std::size_t kUnitsPerEntry = 13;
// The units lie in three groups, five from byte 1, six from byte 14 and two from byte 28, around
// the attribute (11), the checksum (13) and the start cluster (26).
constexpr std::array<std::size_t, kUnitsPerEntry> kUnitOffsets = {1,  3,  5,  7,  9,  14, 16,
                                                                  18, 20, 22, 24, 28, 30};

// The first cluster of a directory entry.
std::uint32_t StartOf(Bytes e, FatBits bits) {
  std::uint32_t start = Le16(e, 26);
  // The high half counts on FAT32 alone; FAT12/16 cluster numbers fit in 16 bits, and bytes 20 and
  // 21 are ignored there.
  if (bits == FatBits::Fat32) start |= static_cast<std::uint32_t>(Le16(e, 20)) << 16;
  return start;
}

// v & (v - 1) clears the lowest set bit: 512 leaves 0, 96 leaves 64. Zero is excluded, so a value
// that passes can be divided by.
bool PowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// A short name as the drivers show it: the case bits of byte 12 applied.
std::string ShortName(Bytes e, const NameDecoder& names) {
  std::string base(reinterpret_cast<const char*>(e.data()), 8);
  std::string ext(reinterpret_cast<const char*>(e.data()) + 8, 3);
  // A name that begins with E5h is stored with 05h, since E5h in the first byte marks a deleted
  // entry.
  if (static_cast<unsigned char>(base[0]) == 0x05) base[0] = static_cast<char>(0xE5);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  // Bit 08h lowers the base and 10h the extension: README and TXT show as readme.TXT with 08h, as
  // readme.txt with 18h.
  const unsigned flags = Byte(e, 12);
  if ((flags & 0x08) != 0) base = LowerAscii(base);
  if ((flags & 0x10) != 0) ext = LowerAscii(ext);
  std::string name = ext.empty() ? base : base + "." + ext;
  // Plain ASCII, by far the most common short name, needs no converter.
  return IsAscii(name) ? name : names.oem(name);
}

}  // namespace

bool LooksLikeFat(Bytes boot) {
  if (boot.size() < 512) return false;
  const unsigned jump = Byte(boot, 0);
  if (jump != 0xEB && jump != 0xE9) return false;
  if (Byte(boot, 510) != 0x55 || Byte(boot, 511) != 0xAA) return false;
  // An exFAT boot sector has the same jump and signature bytes, so it has to be ruled out by name.
  if (std::memcmp(boot.data() + 3, "EXFAT   ", 8) == 0) return false;
  // The type string is at byte 54 on FAT12/16 and at byte 82 on FAT32. It is not required: a
  // plausible sector size will do, and ParseFatBoot judges the rest.
  const bool named =
      std::memcmp(boot.data() + 54, "FAT", 3) == 0 || std::memcmp(boot.data() + 82, "FAT", 3) == 0;
  const std::uint32_t sector = Le16(boot, 11);
  return named || (PowerOfTwo(sector) && sector >= 512 && sector <= 4096);
}

// Each field is judged before a later one is derived from it, so no division meets a zero and no
// subtraction wraps. `boot` must hold at least the first 66 bytes of the sector.
Checked<FatGeometry> ParseFatBoot(Bytes boot, std::uint64_t device_bytes) {
  FatGeometry g;
  g.sector_bytes = Le16(boot, 11);
  if (!PowerOfTwo(g.sector_bytes) || g.sector_bytes < 512 || g.sector_bytes > 4096) {
    return Bad("the sector size (" + std::to_string(g.sector_bytes) +
               " bytes) is not 512, 1024, 2048 or 4096");
  }
  const std::uint32_t per_cluster = Byte(boot, 13);
  if (!PowerOfTwo(per_cluster) || per_cluster > 128) {
    return Bad("the cluster size (" + std::to_string(per_cluster) +
               " sectors) is not a power of two up to 128");
  }
  g.cluster_bytes = per_cluster * g.sector_bytes;
  const std::uint32_t reserved = Le16(boot, 14);
  if (reserved == 0) return Bad("the reserved sector count is 0");
  g.fat_count = Byte(boot, 16);
  if (g.fat_count != 1 && g.fat_count != 2)
    return Bad("the FAT count (" + std::to_string(g.fat_count) + ") is not 1 or 2");
  const std::uint32_t root_entries = Le16(boot, 17);
  // The 16-bit total is used unless it is 0; then the 32-bit one at byte 32 counts.
  const std::uint32_t total = Le16(boot, 19) != 0 ? Le16(boot, 19) : Le32(boot, 32);
  const bool fat32 = Le16(boot, 22) == 0;  // as the drivers decide it
  const std::uint32_t fat_sectors = fat32 ? Le32(boot, 36) : Le16(boot, 22);
  if (fat_sectors == 0) return Bad("the FAT size is 0 sectors");
  if (fat32 && root_entries != 0)
    return Bad("the root entry count (" + std::to_string(root_entries) + ") is not 0 on FAT32");
  // A fixed root must fill whole sectors so that root_sectors below comes out exact: 512 entries
  // of 32 bytes are 32 sectors of 512 bytes.
  if (!fat32 && (root_entries == 0 || root_entries * 32 % g.sector_bytes != 0)) {
    return Bad("the root entry count (" + std::to_string(root_entries) +
               ") does not fill whole sectors");
  }
  if (total == 0) return Bad("the total size is 0 sectors");
  g.volume_bytes = static_cast<std::uint64_t>(total) * g.sector_bytes;
  if (g.volume_bytes > device_bytes) {
    return Bad("the total size (" + std::to_string(total) +
               " sectors) is more than the image or device holds (" +
               std::to_string(device_bytes / g.sector_bytes) + ")");
  }
  const std::uint32_t root_sectors = root_entries * 32 / g.sector_bytes;
  // With 1 reserved sector, 2 FATs of 9 and 224 root entries (14 sectors) data starts at sector
  // 33. A total of 2880 sectors then leaves 2847 clusters of one sector, which makes the volume
  // FAT12.
  const std::uint64_t first_data =
      reserved + static_cast<std::uint64_t>(g.fat_count) * fat_sectors + root_sectors;
  // Must come before the subtraction below, which is unsigned and would wrap.
  if (total <= first_data)
    return Bad("the total size (" + std::to_string(total) + " sectors) leaves no room for data");
  g.clusters = static_cast<std::uint32_t>((total - first_data) / per_cluster);
  if (g.clusters == 0)
    return Bad("the total size (" + std::to_string(total) + " sectors) holds no cluster");
  // Without the FAT32 layout the cluster count alone decides: 4084 clusters are FAT12, 4085 are
  // FAT16.
  g.bits = fat32 ? FatBits::Fat32 : g.clusters <= 4084 ? FatBits::Fat12 : FatBits::Fat16;
  // The highest cluster number is clusters + 1, here at most 0FFFFFF6h, just below the bad-cluster
  // mark. The FAT16 limit below likewise stays under FFF7h.
  if (fat32 && g.clusters > 0x0FFFFFF5)
    return Bad("the total size holds more clusters than FAT32 counts");
  if (!fat32 && g.clusters > 65524)
    return Bad("the total size holds more clusters than FAT16 counts");
  g.fat_bytes = static_cast<std::uint64_t>(fat_sectors) * g.sector_bytes;
  // Divides by the width of an entry in bits: a FAT12 table of 9 sectors has 36,864 bits, so 3072
  // entries, enough for 2847 clusters and the two reserved entries. FatTable::At relies on this
  // when it reads without a bounds test.
  if (g.fat_bytes * 8 / static_cast<unsigned>(g.bits) < g.clusters + 2ull) {
    return Bad("the FAT size (" + std::to_string(fat_sectors) + " sectors) is too small for its " +
               std::to_string(g.clusters) + " clusters");
  }
  // On the volume the reserved sectors, the FATs, the fixed root and the data follow one another.
  // On FAT32 the root takes no sectors here, so root_offset equals data_offset and root_cluster is
  // what counts.
  g.fat_offset = static_cast<std::uint64_t>(reserved) * g.sector_bytes;
  g.root_offset = g.fat_offset + g.fat_count * g.fat_bytes;
  g.root_bytes = static_cast<std::uint64_t>(root_sectors) * g.sector_bytes;
  g.data_offset = first_data * g.sector_bytes;
  if (fat32) {
    g.root_cluster = Le32(boot, 44);
    if (g.root_cluster < 2 || g.root_cluster >= g.clusters + 2) {
      return Bad("the root directory's cluster (" + std::to_string(g.root_cluster) +
                 ") is outside the volume");
    }
  }
  // FAT32's additional fields push this byte back by 28, from 37 to 65.
  g.dirty_flag = (Byte(boot, fat32 ? 65 : 37) & 0x01) != 0;
  return g;
}

// Sorts an entry's raw value into a kind. `cluster` must be below clusters + 2; just a Next result
// carries a number that can be passed in again.
FatTable::Entry FatTable::At(std::uint32_t cluster) const {
  std::uint32_t value = 0;
  std::uint32_t bad = 0;
  std::uint32_t end = 0;
  switch (bits_) {
    case FatBits::Fat12: {
      // An entry takes a byte and a half: cluster 4 is the low 12 bits of the pair at byte 6,
      // cluster 5 the high 12 bits of the pair at byte 7.
      const std::size_t at = cluster + cluster / 2;
      const std::uint16_t pair = Le16(bytes_, at);
      value = (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
      bad = 0xFF7;
      end = 0xFF8;
      break;
    }
    case FatBits::Fat16:
      value = Le16(bytes_, 2 * static_cast<std::size_t>(cluster));
      bad = 0xFFF7;
      end = 0xFFF8;
      break;
    case FatBits::Fat32:
      // The top four bits of a FAT32 entry are reserved and no part of the cluster number.
      value = Le32(bytes_, 4 * static_cast<std::size_t>(cluster)) & 0x0FFFFFFF;
      bad = 0x0FFFFFF7;
      end = 0x0FFFFFF8;
      break;
  }
  if (value == 0) return {Kind::Free, 0};
  if (value >= end) return {Kind::End, 0};
  if (value == bad) return {Kind::Bad, 0};
  // A value of 1 ends up here, as does a number past the last cluster. The value is kept for the
  // caller.
  if (value < 2 || value >= clusters_ + 2) return {Kind::Invalid, value};
  return {Kind::Next, value};
}

// Entry 1 has a high bit that is set once the volume has been unmounted properly, bit 15 on FAT16
// and bit 27 on FAT32. FAT12 has none, so the answer there is true.
bool FatTable::CleanShutdown() const {
  if (bits_ == FatBits::Fat16) return (Le16(bytes_, 2) & 0x8000) != 0;
  if (bits_ == FatBits::Fat32) return (Le32(bytes_, 4) & 0x08000000) != 0;
  return true;
}

// Gives the lowest free clusters in ascending order. The result may be shorter than `limit`, so a
// caller that needs a certain number must check its size.
std::vector<std::uint32_t> FatTable::FreeClusters(std::size_t limit) const {
  std::vector<std::uint32_t> free;
  for (std::uint32_t c = 2; c < clusters_ + 2 && free.size() < limit; ++c) {
    if (At(c).kind == Kind::Free) free.push_back(c);
  }
  return free;
}

// `owner` needs clusters() + 2 flags, indexed by cluster number. Passing the same vector for one
// chain after another is what reveals chains that cross; flags set before a refusal stay set.
Checked<std::vector<std::uint32_t>> FollowChain(const FatTable& fat, std::uint32_t start,
                                                std::vector<bool>& owner, const std::string& what) {
  std::vector<std::uint32_t> chain;
  std::uint32_t cluster = start;
  if (cluster < 2 || cluster >= fat.clusters() + 2) {
    return Bad("the cluster chain of " + what + " starts outside the volume (cluster " +
               std::to_string(cluster) + ")");
  }
  while (true) {
    // A chain 5, 6, 5 is caught on its third step. As each step claims a new cluster, the loop
    // ends after at most clusters() steps.
    if (owner[cluster]) {
      return Bad("the cluster chain of " + what + " loops or crosses another at cluster " +
                 std::to_string(cluster));
    }
    owner[cluster] = true;
    chain.push_back(cluster);
    const FatTable::Entry entry = fat.At(cluster);
    switch (entry.kind) {
      case FatTable::Kind::End: return chain;
      // At reports a number outside the volume as Invalid, so `next` can index `owner` without
      // another test.
      case FatTable::Kind::Next: cluster = entry.next; continue;
      case FatTable::Kind::Free:
        return Bad("the cluster chain of " + what +
                   " runs into a free cluster without an end of chain (cluster " +
                   std::to_string(cluster) + ")");
      case FatTable::Kind::Bad:
        return Bad("the cluster chain of " + what + " runs into a bad cluster (" +
                   std::to_string(cluster) + ")");
      case FatTable::Kind::Invalid:
        return Bad("the cluster chain of " + what + " is broken at cluster " +
                   std::to_string(cluster));
    }
  }
}

std::uint8_t ShortNameChecksum(Bytes name11) {
  std::uint8_t sum = 0;
  for (std::size_t k = 0; k < 11; ++k) {
    // Rotates the 8-bit sum right, then adds the byte: a sum of 3 and a byte of 41h give 80h + 1 +
    // 41h = C2h. The sum covers the stored name with its padding spaces and no dot.
    sum = static_cast<std::uint8_t>(((sum & 1) != 0 ? 0x80 : 0) + (sum >> 1) + Byte(name11, k));
  }
  return sum;
}

// Long-name entries stand before their short entry, the end of the name first. `run` holds them
// until the short entry takes them over; a deleted entry, a new run or the directory's end in
// between refuses the directory.
Checked<std::vector<Record>> ParseFatDirectory(Bytes bytes, FatBits bits, DirectoryRole role,
                                               const std::string& where, const NameDecoder& names) {
  std::vector<Record> records;
  // The long-name run being read: its first entry, the next order number expected,
  // its checksum and its units.
  struct Run {
    std::size_t first = 0;
    // Holds the order number read last, so the entry that follows must carry one less. At 1 the
    // name is complete.
    unsigned next = 0;
    unsigned checksum = 0;
    std::u16string units;
  };
  std::optional<Run> run;
  // To be called just while `run` is set, as it reads run->first.
  const auto orphan = [&] {
    return Bad("a long-name entry in " + where + " has no short entry (entry " +
               std::to_string(run->first) + ")");
  };
  const std::size_t entries = bytes.size() / kEntrySize;
  for (std::size_t i = 0; i < entries; ++i) {
    const Bytes e = bytes.subspan(i * kEntrySize, kEntrySize);
    const unsigned first = Byte(e, 0);
    if (first == 0) break;  // nothing is in use after the first never-used entry
    const unsigned attribute = Byte(e, 11);
    if (first == kDeleted) {
      if (run) return orphan();
      continue;
    }
    // The mask drops the two top bits of the attribute, which are reserved.
    if ((attribute & 0x3F) == kLongNameAttribute) {
      // The low five bits are the order number; 40h marks the entry that opens a run and so has
      // the highest number.
      const unsigned order = first & 0x1F;
      if ((first & 0x40) != 0) {
        if (run) return orphan();
        if (order == 0)
          return Bad("a long-name entry in " + where + " has order number 0 (entry " +
                     std::to_string(i) + ")");
        // The bound is 255 + 12 = 267 units: 20 entries (260 units) pass, 21 (273) do not.
        if (order * kUnitsPerEntry > kMaxLongName + kUnitsPerEntry - 1) {
          return Bad("a long name in " + where + " is too long (" + std::to_string(order) +
                     " entries, entry " + std::to_string(i) + ")");
        }
        // The units are allocated in full at once, so each entry can be written to its own place
        // although they arrive back to front.
        run = Run{i, order, Byte(e, 13), std::u16string(order * kUnitsPerEntry, u'\0')};
      } else {
        // The test for 0 is needed on its own: after order 1 the number expected would be 0, and
        // an entry with order 0 would match it.
        if (!run || order != run->next - 1 || order == 0) {
          return Bad("a long-name entry in " + where + " is out of order (entry " +
                     std::to_string(i) + ")");
        }
        if (Byte(e, 13) != run->checksum) {
          return Bad("the long-name entries of one name in " + where +
                     " disagree on its checksum (entry " + std::to_string(i) + ")");
        }
        run->next = order;
      }
      for (std::size_t k = 0; k < kUnitsPerEntry; ++k) {
        // Order 1 fills units 0 to 12, order 2 units 13 to 25.
        run->units[(order - 1) * kUnitsPerEntry + k] =
            static_cast<char16_t>(Le16(e, kUnitOffsets[k]));
      }
      continue;
    }
    Record record;
    record.first = i;
    record.count = 1;
    if (run) {
      if (run->next != 1)
        return Bad("a long name in " + where + " misses entries (entry " +
                   std::to_string(run->first) + ")");
      // The checksum ties the run to this very short entry; a run left in front of another one is
      // refused here.
      if (ShortNameChecksum(e.first(11)) != run->checksum) {
        return Bad("a long name in " + where + " has a wrong checksum for its short entry (entry " +
                   std::to_string(i) + ")");
      }
      std::u16string units = std::move(run->units);
      // The name ends at its first zero unit, with padding behind it. A name that fills its
      // entries, such as 26 units in two, has no zero and is taken whole.
      if (const std::size_t end = units.find(u'\0'); end != std::u16string::npos) units.resize(end);
      if (units.size() > kMaxLongName)
        return Bad("a long name in " + where + " is too long (entry " + std::to_string(i) + ")");
      record.first = run->first;
      // Long-name entries 4 and 5 with their short entry 6 give first 4 and count 3, so the set is
      // moved as one.
      record.count = i - run->first + 1;
      record.name = units.empty() ? std::string() : names.utf16(units);
      run.reset();
    }
    // A label leaves the loop here, so its start, size, time and hidden flag keep the defaults of
    // Record.
    if ((attribute & kVolumeAttribute) != 0) {
      record.kind = RecordKind::Label;
      record.name = ShortName(e, names);
      records.push_back(std::move(record));
      continue;
    }
    // All 11 bytes are compared, so a name that merely begins with a dot does not match.
    if (std::memcmp(e.data(), ".          ", 11) == 0 ||
        std::memcmp(e.data(), "..         ", 11) == 0) {
      if (role == DirectoryRole::Root)
        return Bad("the root directory holds a \".\" or \"..\" entry");
      record.kind = Byte(e, 1) == '.' ? RecordKind::DotDot : RecordKind::Dot;
    } else {
      record.kind = (attribute & kDirectoryAttribute) != 0 ? RecordKind::Folder : RecordKind::File;
    }
    record.hidden = (attribute & kHiddenAttribute) != 0;
    // Empty where there was no long name, or one whose first unit is zero.
    if (record.name.empty()) record.name = ShortName(e, names);
    record.start = StartOf(e, bits);
    record.size = Le32(e, 28);
    record.modified = DosDateTimeSeconds(Le16(e, 24), Le16(e, 22));
    records.push_back(std::move(record));
  }
  // Reached by the end mark as well as by the last entry, so a run cut off by either is refused.
  if (run) return orphan();
  return records;
}

std::optional<FatGeometry> ReadFatGeometry(const ReadAt& read, std::uint64_t volume_bytes) {
  std::array<std::byte, 512> boot{};
  // The 512 bytes hold all the fields ParseFatBoot reads, whatever the sector size. The reason of
  // a refusal is dropped.
  if (!read(0, boot) || !LooksLikeFat(boot)) return std::nullopt;
  const Checked<FatGeometry> geometry = ParseFatBoot(boot, volume_bytes);
  if (!geometry.ok()) return std::nullopt;
  return geometry.value();
}

namespace {

// What a scan answers after a block: Go asks for the directory's next cluster, Stop ends this
// directory.
enum class Walk { Go, Stop };

// Hands `each` the bytes of a directory, a cluster at a time along its chain (the
// fixed root of FAT12/16 whole, `first` 0 for it), until it answers Stop or the chain
// ends. A cluster in `seen` ends the chain, so a damaged one cannot loop. False when a
// read fails.
bool EachDirectoryBlock(const ReadAt& read, const FatGeometry& g, const FatTable* fat,
                        std::uint32_t first, std::set<std::uint32_t>& seen,
                        const std::function<Walk(Bytes)>& each) {
  std::vector<std::byte> block;
  if (g.bits != FatBits::Fat32 && first == 0) {
    block.resize(g.root_bytes);
    if (!read(g.root_offset, block)) return false;
    // The answer is ignored, as the whole root was handed over and nothing follows it.
    each(block);
    return true;
  }
  block.resize(g.cluster_bytes);
  std::uint32_t cluster = first;
  // The range is tested before the insert, so `seen` and ClusterOffset get valid numbers only. A
  // caller that keeps `seen` across directories has each cluster read once.
  while (cluster >= 2 && cluster < g.clusters + 2 && seen.insert(cluster).second) {
    if (!read(g.ClusterOffset(cluster), block)) return false;
    if (each(block) == Walk::Stop || fat == nullptr) return true;
    const FatTable::Entry next = fat->At(cluster);
    // A free, bad or invalid entry ends the walk just as an end mark does, where FollowChain would
    // refuse.
    if (next.kind != FatTable::Kind::Next) return true;
    cluster = next.next;
  }
  return true;
}

std::optional<FatTable> ReadTable(const ReadAt& read, const FatGeometry& g) {
  std::vector<std::byte> bytes(g.fat_bytes);
  if (!read(g.fat_offset, bytes)) return std::nullopt;
  return FatTable(g.bits, g.clusters, std::move(bytes));
}

constexpr unsigned kFreeMark = 0x00;

}  // namespace

// Goes through the directory tree breadth first: the scan of one directory queues the folders it
// finds. None is answered only once the queue is empty and every read has succeeded.
LongNames ScanForLongNames(const ReadAt& read, std::uint64_t volume_bytes) {
  const std::optional<FatGeometry> geometry = ReadFatGeometry(read, volume_bytes);
  if (!geometry) return LongNames::CannotTell;
  const FatGeometry& g = *geometry;
  const std::optional<FatTable> fat = ReadTable(read, g);
  if (!fat) return LongNames::CannotTell;
  std::set<std::uint32_t> seen;
  // 0 stands for the fixed root of FAT12/16.
  std::deque<std::uint32_t> directories{g.bits == FatBits::Fat32 ? g.root_cluster : 0};
  bool found = false;
  const auto scan = [&](Bytes block) {
    for (std::size_t at = 0; at + kEntrySize <= block.size(); at += kEntrySize) {
      const Bytes e = block.subspan(at, kEntrySize);
      const unsigned first = Byte(e, 0);
      // Stop ends this directory alone; the queued ones are still scanned while `found` is false.
      if (first == kFreeMark) return Walk::Stop;  // nothing is in use after it
      if (first == kDeleted) continue;
      const unsigned attribute = Byte(e, 11);
      if (attribute == kLongNameAttribute) {
        found = true;
        return Walk::Stop;
      }
      if ((attribute & kVolumeAttribute) != 0 || (attribute & kDirectoryAttribute) == 0) continue;
      if (first == '.') continue;  // "." and ".."
      const std::uint32_t start = StartOf(e, g.bits);
      // A start of 0 must not be queued, since it would stand for the fixed root on FAT12/16.
      if (start >= 2 && start < g.clusters + 2) directories.push_back(start);
    }
    return Walk::Go;
  };
  while (!directories.empty() && !found) {
    const std::uint32_t first = directories.front();
    directories.pop_front();
    if (!EachDirectoryBlock(read, g, &*fat, first, seen, scan)) return LongNames::CannotTell;
  }
  return found ? LongNames::Present : LongNames::None;
}

// An empty result can mean a root without a label, or a volume that is not FAT or could not be
// read.
std::vector<int> RootLabelSlots(const ReadAt& read, std::uint64_t volume_bytes) {
  const std::optional<FatGeometry> geometry = ReadFatGeometry(read, volume_bytes);
  if (!geometry) return {};
  const FatGeometry& g = *geometry;
  // Only a FAT32 root has a chain.
  std::optional<FatTable> fat;
  if (g.bits == FatBits::Fat32) {
    fat = ReadTable(read, g);
    if (!fat) return {};
  }
  std::vector<int> labels;
  int slot = 0;
  const auto scan = [&](Bytes block) {
    // `slot` counts on from block to block, and in the loop header, so skipped entries count too:
    // with 4096-byte clusters the second cluster starts at slot 128.
    for (std::size_t at = 0; at + kEntrySize <= block.size(); at += kEntrySize, ++slot) {
      const unsigned first = Byte(block, at);
      if (first == kFreeMark) return Walk::Stop;
      if (first == kDeleted) continue;
      const unsigned attribute = Byte(block, at + 11);
      if (attribute != kLongNameAttribute && (attribute & kVolumeAttribute) != 0)
        labels.push_back(slot);
    }
    return Walk::Go;
  };
  std::set<std::uint32_t> seen;
  const std::uint32_t root = g.bits == FatBits::Fat32 ? g.root_cluster : 0;
  // A failed read drops the labels found so far, so a partial list is not returned.
  if (!EachDirectoryBlock(read, g, fat ? &*fat : nullptr, root, seen, scan)) return {};
  return labels;
}

}  // namespace kovalin::fat
