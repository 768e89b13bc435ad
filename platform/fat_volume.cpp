/*
 * Answers two kinds of question about a volume: which mount serves the current directory, from the
 * kernel's mount table, and what its raw FAT directories hold. The directory scans take a ReadAt
 * callback, so the same walk runs over any byte source; the Device functions open a device and
 * supply one. Each scan first derives the layout from the boot sector, then reads directory
 * clusters and follows their chains through the first FAT copy, loaded whole into memory. Nothing
 * is written, and no state is kept between calls.
 */
#include "platform/fat_volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <set>
#include <vector>

#include "platform/host_errors.h"
#include "platform/host_path.h"
#include "platform/whole_transfer.h"

namespace kovalin::dos {

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(std::string_view field) {
  std::string out;
  for (std::size_t k = 0; k < field.size(); ++k) {
    // Three characters must follow the backslash; a shorter tail or one with non-octal digits is
    // copied as it stands. "\040" becomes one blank: 040 octal is 32, and k skips the digits.
    if (field[k] == '\\' && k + 3 < field.size()) {
      const std::string octal(field.substr(k + 1, 3));
      if (octal.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(octal, nullptr, 8));
        k += 3;
        continue;
      }
    }
    out += field[k];
  }
  return out;
}

// Runs of blanks yield no empty fields, unlike SplitAt. The views point into `line`, so its text
// must outlive them.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t blank = line.find(' ', start);
    const std::size_t end = blank == std::string_view::npos ? line.size() : blank;
    if (end > start) fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

// FAT stores numbers low byte first: 34h 12h reads as 1234h. Built byte by byte, it works at odd
// offsets and on any host. The caller makes sure that at + 1 lies within the span.
std::uint16_t U16(std::span<const std::byte> b, std::size_t at) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(b[at]) |
                                    std::to_integer<unsigned>(b[at + 1]) << 8);
}
std::uint32_t U32(std::span<const std::byte> b, std::size_t at) {
  return static_cast<std::uint32_t>(U16(b, at)) | static_cast<std::uint32_t>(U16(b, at + 2)) << 16;
}

constexpr std::size_t kEntrySize = 32;
constexpr unsigned kLongNameAttribute = 0x0F;
constexpr unsigned kDirectoryAttribute = 0x10;
constexpr unsigned kVolumeAttribute = 0x08;
constexpr unsigned kDeleted = 0xE5;

// Where the parts of a volume lie. The offsets are in bytes from its start, ready for ReadAt;
// `bits` is the width of a FAT entry and decides which of the two root forms applies.
struct Geometry {
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t sectors_per_cluster = 0;
  std::uint64_t fat_offset = 0;
  std::uint64_t fat_bytes = 0;
  std::uint64_t root_offset = 0;  // FAT12/16: the fixed root directory
  std::uint64_t root_bytes = 0;
  std::uint64_t data_offset = 0;
  std::uint32_t clusters = 0;
  int bits = 0;
  std::uint32_t root_cluster = 0;  // FAT32
};

std::optional<Geometry> ReadGeometry(const ReadAt& read) {
  std::array<std::byte, 512> boot{};
  if (!read(0, boot)) return std::nullopt;
  if (std::to_integer<unsigned>(boot[510]) != 0x55 || std::to_integer<unsigned>(boot[511]) != 0xAA)
    return std::nullopt;
  Geometry g;
  g.bytes_per_sector = U16(boot, 11);
  g.sectors_per_cluster = std::to_integer<unsigned>(boot[13]);
  const std::uint32_t reserved = U16(boot, 14);
  const std::uint32_t fats = std::to_integer<unsigned>(boot[16]);
  const std::uint32_t root_entries = U16(boot, 17);
  // The 16-bit count is used when set; zero means that the 32-bit field holds it. The FAT size on
  // the next line works the same way.
  const std::uint32_t total = U16(boot, 19) != 0 ? U16(boot, 19) : U32(boot, 32);
  const std::uint32_t fat_sectors = U16(boot, 22) != 0 ? U16(boot, 22) : U32(boot, 36);
  // Rules out the zero divisors of the computations below, and sector sizes outside 512 to 4096.
  if (g.bytes_per_sector < 512 || g.bytes_per_sector > 4096 || g.sectors_per_cluster == 0 ||
      fats == 0 || fat_sectors == 0) {
    return std::nullopt;
  }
  // Rounded up to whole sectors: 224 entries take 7168 bytes, 14 sectors of 512. With no fixed
  // root entries, as on FAT32, this is 0.
  const std::uint32_t root_sectors =
      (root_entries * 32 + g.bytes_per_sector - 1) / g.bytes_per_sector;
  const std::uint64_t first_data =
      reserved + static_cast<std::uint64_t>(fats) * fat_sectors + root_sectors;
  // The subtraction below is unsigned, so a total that leaves no data area has to be refused
  // first.
  if (total <= first_data) return std::nullopt;
  g.clusters = static_cast<std::uint32_t>((total - first_data) / g.sectors_per_cluster);
  // The cluster count alone decides the FAT type, not any label in the boot sector. A floppy of
  // 2880 sectors with 1 reserved, two FATs of 9 and 14 root sectors has its data at sector 33; at
  // one sector per cluster that leaves 2847 clusters, so FAT12.
  g.bits = g.clusters < 4085 ? 12 : g.clusters < 65525 ? 16 : 32;
  g.fat_offset = static_cast<std::uint64_t>(reserved) * g.bytes_per_sector;
  g.fat_bytes = static_cast<std::uint64_t>(fat_sectors) * g.bytes_per_sector;
  g.root_offset = (reserved + static_cast<std::uint64_t>(fats) * fat_sectors) * g.bytes_per_sector;
  g.root_bytes = static_cast<std::uint64_t>(root_sectors) * g.bytes_per_sector;
  g.data_offset = first_data * g.bytes_per_sector;
  if (g.bits == 32) g.root_cluster = U32(boot, 44);
  return g;
}

// The next cluster of a chain, or 0 at its end (or for what is no cluster).
std::uint32_t NextCluster(const Geometry& g, const std::vector<std::byte>& fat,
                          std::uint32_t cluster) {
  std::uint32_t next = 0;
  if (g.bits == 12) {
    // Two 12-bit entries share three bytes. Cluster 4 starts at byte 6 and takes the low 12 bits
    // of the pair; cluster 5 starts at byte 7 and takes the high 12.
    const std::size_t at = cluster + cluster / 2;
    if (at + 1 >= fat.size()) return 0;
    const std::uint16_t pair = U16(fat, at);
    next = (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
    // FF7h marks a bad cluster and the values above it the end of a chain; both stop the walk, as
    // do their counterparts in the wider forms.
    if (next >= 0xFF7) return 0;
  } else if (g.bits == 16) {
    if (2 * static_cast<std::size_t>(cluster) + 1 >= fat.size()) return 0;
    next = U16(fat, 2 * static_cast<std::size_t>(cluster));
    if (next >= 0xFFF7) return 0;
  } else {
    if (4 * static_cast<std::size_t>(cluster) + 3 >= fat.size()) return 0;
    // A FAT32 entry has only 28 significant bits; the top four are reserved and must not affect
    // the comparison.
    next = U32(fat, 4 * static_cast<std::size_t>(cluster)) & 0x0FFFFFFF;
    if (next >= 0x0FFFFFF7) return 0;
  }
  // Data clusters are numbered from 2, so the last is clusters + 1. Callers subtract 2 to get an
  // offset and rely on this range.
  return next >= 2 && next < g.clusters + 2 ? next : 0;
}

}  // namespace

std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    // At the last part `end` is npos, and substr clamps the huge length to the rest of the text.
    // The parts are views into `text`.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::optional<MountEntry> ParseMountInfoLine(std::string_view line) {
  const std::vector<std::string_view> fields = Fields(line);
  // id parent major:minor root mount-point options [optional...] - type source super-options
  std::size_t dash = 0;
  // The number of optional fields varies, so the "-" that closes them has to be searched for,
  // starting behind the six fixed fields. Since the search starts at 6, a `dash` of 0 can mean
  // "not found".
  for (std::size_t k = 6; k < fields.size(); ++k) {
    if (fields[k] == "-") {
      dash = k;
      break;
    }
  }
  if (dash == 0 || dash + 2 >= fields.size()) return std::nullopt;
  MountEntry entry;
  // sscanf needs a terminating NUL, which a view into the line does not have; hence the copy.
  if (std::sscanf(std::string(fields[2]).c_str(), "%u:%u", &entry.major, &entry.minor) != 2)
    return std::nullopt;
  // Unescaped only after the split: a blank in a mount point arrives as "\040" and so cannot break
  // the field in two.
  entry.mount_point = Unescape(fields[4]);
  entry.fs_type = Unescape(fields[dash + 1]);
  entry.source = Unescape(fields[dash + 2]);
  entry.options = dash + 3 < fields.size() ? Unescape(fields[dash + 3]) : "";
  return entry;
}

Result<std::vector<MountEntry>> MountTable() {
  std::FILE* file = std::fopen("/proc/self/mountinfo", "re");
  if (file == nullptr) return HostError(errno, Operation::Open);
  std::vector<MountEntry> mounts;
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t length = 0;
  // getline reuses and grows a single buffer, freed once after the loop. That works because a
  // MountEntry owns its strings and keeps no view into the line.
  while ((length = getline(&line, &capacity, file)) > 0) {
    std::string_view text(line, static_cast<std::size_t>(length));
    if (text.back() == '\n') text.remove_suffix(1);
    if (std::optional<MountEntry> entry = ParseMountInfoLine(text))
      mounts.push_back(std::move(*entry));
  }
  std::free(line);
  std::fclose(file);
  return mounts;
}

Result<MountEntry> MountOfCurrentDirectory() {
  struct stat st {};
  if (stat(".", &st) != 0) return HostError(errno, Operation::Attributes);
  const Result<std::vector<MountEntry>> mounts = MountTable();
  if (!mounts.ok()) return mounts.error();
  std::optional<MountEntry> found;
  for (const MountEntry& entry : mounts.value()) {
    // The last mount of a device number is the one on top.
    if (entry.major == major(st.st_dev) && entry.minor == minor(st.st_dev)) found = entry;
  }
  // The device number that stat reports need not appear in the table; that comes back as an error,
  // not as a guess.
  if (!found) return DosError::FileNotFound;
  return *found;
}

LongNames ScanForLongNames(const ReadAt& read) {
  const std::optional<Geometry> geometry = ReadGeometry(read);
  if (!geometry) return LongNames::CannotTell;
  const Geometry& g = *geometry;
  std::vector<std::byte> fat(g.fat_bytes);
  if (!read(g.fat_offset, fat)) return LongNames::CannotTell;

  const std::uint64_t cluster_bytes =
      static_cast<std::uint64_t>(g.bytes_per_sector) * g.sectors_per_cluster;
  // Sized for the larger of a cluster and the whole fixed root, so that one buffer serves both
  // kinds of read.
  std::vector<std::byte> block(std::max<std::uint64_t>(cluster_bytes, g.root_bytes));
  std::set<std::uint32_t> seen;  // each cluster is read once: a damaged chain cannot loop
  // 0 stands for the fixed root of FAT12/16.
  std::deque<std::uint32_t> directories{g.bits == 32 ? g.root_cluster : 0};
  while (!directories.empty()) {
    std::uint32_t cluster = directories.front();
    directories.pop_front();
    bool fixed_root = g.bits != 32 && cluster == 0;
    bool at_end = false;
    // The chain ends at a never-used entry, at the 0 that NextCluster returns, or at a cluster
    // already in `seen`. The fixed root has no cluster number and bypasses that set.
    while (!at_end && (fixed_root || (cluster >= 2 && seen.insert(cluster).second))) {
      const std::uint64_t offset =
          fixed_root ? g.root_offset : g.data_offset + (cluster - 2) * cluster_bytes;
      const std::uint64_t bytes = fixed_root ? g.root_bytes : cluster_bytes;
      if (!read(offset, std::span<std::byte>(block).first(bytes))) return LongNames::CannotTell;
      for (std::size_t at = 0; at + kEntrySize <= bytes; at += kEntrySize) {
        const unsigned first = std::to_integer<unsigned>(block[at]);
        if (first == 0) {
          at_end = true;  // nothing is in use after the first never-used entry
          break;
        }
        if (first == kDeleted) continue;
        const unsigned attribute = std::to_integer<unsigned>(block[at + 11]);
        // Has to come before the volume test: 0Fh includes the volume bit 08h, so a long-name
        // entry would otherwise be skipped as a label.
        if (attribute == kLongNameAttribute) return LongNames::Present;
        if ((attribute & kVolumeAttribute) != 0 || (attribute & kDirectoryAttribute) == 0) continue;
        if (first == '.') continue;  // "." and ".."
        std::uint32_t start = U16(block, at + 26);
        // Only FAT32 keeps the high half of the start cluster at offset 20; on FAT12/16 those
        // bytes are not part of it.
        if (g.bits == 32) start |= static_cast<std::uint32_t>(U16(block, at + 20)) << 16;
        // A start of 0 must not be queued: on FAT12/16 it would mean the fixed root, which `seen`
        // does not guard, and the walk would begin again without end.
        if (start >= 2 && start < g.clusters + 2) directories.push_back(start);
      }
      if (fixed_root) break;
      cluster = NextCluster(g, fat, cluster);
    }
  }
  return LongNames::None;
}

namespace {

// Reads from an open device, whole buffers only.
ReadAt DeviceReader(int fd) {
  // The callback captures only the descriptor's number, so the descriptor has to stay open for as
  // long as the reader is used.
  return [fd](std::uint64_t offset, std::span<std::byte> buffer) {
    return ReadWholeAt(fd, offset, buffer) == 0;
  };
}

}  // namespace

LongNames DeviceHoldsLongNames(const std::string& device) {
  const UniqueFd fd(open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) return LongNames::CannotTell;
  return ScanForLongNames(DeviceReader(fd.get()));
}

std::vector<int> RootLabelSlots(const ReadAt& read) {
  std::vector<int> labels;
  const std::optional<Geometry> geometry = ReadGeometry(read);
  if (!geometry) return labels;
  const Geometry& g = *geometry;
  std::vector<std::byte> fat(g.fat_bytes);
  // Only a FAT32 root is a cluster chain; the fixed root lies in one piece, so its FAT is not
  // read.
  if (g.bits == 32 && !read(g.fat_offset, fat)) return labels;
  const std::uint64_t cluster_bytes =
      static_cast<std::uint64_t>(g.bytes_per_sector) * g.sectors_per_cluster;
  std::vector<std::byte> block(std::max<std::uint64_t>(cluster_bytes, g.root_bytes));
  std::set<std::uint32_t> seen;
  std::uint32_t cluster = g.bits == 32 ? g.root_cluster : 0;
  int slot = 0;
  for (;;) {
    const bool fixed_root = g.bits != 32;
    if (!fixed_root && (cluster < 2 || !seen.insert(cluster).second)) return labels;
    const std::uint64_t offset =
        fixed_root ? g.root_offset : g.data_offset + (cluster - 2) * cluster_bytes;
    const std::uint64_t bytes = fixed_root ? g.root_bytes : cluster_bytes;
    // A failed read discards the labels already found, so a partial list is not taken for the
    // whole root.
    if (!read(offset, std::span<std::byte>(block).first(bytes))) return {};
    // `slot` counts every entry, including the deleted and long-name ones, and runs on across
    // clusters: with 4096-byte clusters of 128 entries, the second cluster begins at slot 128.
    for (std::size_t at = 0; at + kEntrySize <= bytes; at += kEntrySize, ++slot) {
      const unsigned first = std::to_integer<unsigned>(block[at]);
      if (first == 0) return labels;
      if (first == kDeleted) continue;
      const unsigned attribute = std::to_integer<unsigned>(block[at + 11]);
      // Tests the bit, not the exact value, so a label that also has the archive bit (28h) still
      // counts; 0Fh is excluded by name.
      if (attribute != kLongNameAttribute && (attribute & kVolumeAttribute) != 0)
        labels.push_back(slot);
    }
    if (fixed_root) return labels;
    cluster = NextCluster(g, fat, cluster);
  }
}

std::vector<int> DeviceRootLabelSlots(const std::string& device) {
  // `fd` lives until the scan has returned, as the reader needs, and is closed on leaving.
  const UniqueFd fd(open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) return {};
  return RootLabelSlots(DeviceReader(fd.get()));
}

}  // namespace kovalin::dos
