// Where each entry of the current directory begins on a FAT or exFAT volume: from the
// driver's listing and calls, or from the device's own entry sets.
#include "platform/directory_slots.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <iconv.h>

#include <cerrno>

#include "fat/exfat.h"
#include "fat/fat.h"
#include "platform/device_reader.h"
#include "platform/host_errors.h"
#include "platform/host_path.h"

namespace kovalin::dos {
namespace {

constexpr int kSlotBytes = 32;
// The kernel gives the root of every FAT volume this inode number.
constexpr ino_t kFatRootInode = 1;
// A FAT with fewer clusters than this is FAT12 or FAT16 (by the standard rule), whose
// root has a fixed size.
constexpr unsigned long kFirstFat32ClusterCount = 65525;

}  // namespace

MountOptions MountOptionsOf(const MountEntry& line) {
  MountOptions out;
  out.driver = FactsOfMount(line.fs_type, line.source).driver;
  // exFAT names are taken as UTF-8 (FUSE hands them over so).
  if (out.driver == VolumeDriver::Exfat) out.utf8 = true;
  for (const std::string_view option : SplitAt(line.options, ',')) {
    if (option == "utf8" || option == "utf8=1" || option == "utf8=yes" ||
        option == "iocharset=utf8") {
      out.utf8 = true;
    } else if (option == "utf8=0" || option == "utf8=no") {
      out.utf8 = out.driver == VolumeDriver::Exfat;
    } else if (option == "shortname=winnt") {
      out.short_names = ShortNameRule::OneCase;
    } else if (option.starts_with("shortname=")) {
      out.short_names = ShortNameRule::UpperOnly;
    }
  }
  return out;
}

namespace {

// The boot sector tells FAT32 as the kernel does (fat/fat.h). Empty when the device
// cannot be read (a user without access to it).
std::optional<bool> BootSectorSaysFat32(const std::optional<DeviceReader>& device) {
  if (!device) return std::nullopt;
  const std::optional<fat::FatGeometry> g = fat::ReadFatGeometry(device->Reader(), device->Size());
  if (!g) return std::nullopt;
  return g->bits == fat::FatBits::Fat32;
}

// The device of the mount, opened read-only where it can be.
std::optional<DeviceReader> DeviceOf(const Result<MountEntry>& mount) {
  if (!mount.ok()) return std::nullopt;
  return DeviceReader::Open(mount.value().source);
}

}  // namespace

Result<MountOptions> CurrentMountOptions() {
  const Result<MountEntry> mount = MountOfCurrentDirectory();
  KOVALIN_TRY(mount);
  return MountOptionsOf(mount.value());
}

namespace {

// The names getdents64 lists from byte `position` on, with their d_off, up to `most`.
bool ListFrom(int fd, off_t position, std::size_t most, std::vector<ListedOffset>& out) {
  if (lseek(fd, position, SEEK_SET) < 0) return false;
  alignas(dirent64) char buffer[16384];
  for (;;) {
    const ssize_t got = getdents64(fd, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      out.push_back(ListedOffset{entry->d_name, static_cast<std::int64_t>(entry->d_off)});
      if (out.size() >= most) return true;
    }
  }
}

bool IsDot(std::string_view name) { return name == "." || name == ".."; }

// The name an answer of VFAT_IOCTL_READDIR_BOTH shows: its long name where it has one.
std::string_view ShownName(const __fat_dirent (&both)[2]) {
  return both[1].d_reclen != 0 ? std::string_view(both[1].d_name, both[1].d_reclen)
                               : std::string_view(both[0].d_name, both[0].d_reclen);
}

void TakeNames(const __fat_dirent (&both)[2], SlotEntry& entry) {
  entry.short_name.assign(both[0].d_name, both[0].d_reclen);
  entry.long_name.assign(both[1].d_name, both[1].d_reclen);
}

// The driver's own answer for the entries the listing leaves open: each read where it
// begins, or the whole directory in one pass where that costs fewer calls. False when
// the directory changed since it was listed.
bool AskLongNames(int fd, DirectoryPlace place, FatListing& listing) {
  std::vector<SlotEntry>& entries = listing.slots.entries;
  struct __fat_dirent both[2] = {};
  switch (FatNamesPassFor(listing.unknown.size(), entries.size())) {
    case FatNamesPass::None: return true;
    case FatNamesPass::EachEntry:
      for (const std::size_t k : listing.unknown) {
        if (lseek(fd, static_cast<off_t>(listing.positions[k]), SEEK_SET) < 0) return false;
        if (ioctl(fd, VFAT_IOCTL_READDIR_BOTH, both) <= 0 || both[0].d_reclen == 0) return false;
        if (ShownName(both) != entries[k].short_name) return false;
        TakeNames(both, entries[k]);
      }
      return true;
    case FatNamesPass::WholeDirectory: break;
  }
  if (lseek(fd, 0, SEEK_SET) < 0) return false;
  std::size_t k = 0;
  for (;;) {
    const int got = ioctl(fd, VFAT_IOCTL_READDIR_BOTH, both);
    if (got < 0) return false;
    if (got == 0 || both[0].d_reclen == 0) return k == entries.size();
    // The root's "." and ".." are made up by the driver and have no slots.
    if (place == DirectoryPlace::Root && IsDot(ShownName(both))) continue;
    if (k == entries.size()) return false;
    const std::string& listed =
        entries[k].long_name.empty() ? entries[k].short_name : entries[k].long_name;
    if (ShownName(both) != listed) return false;
    TakeNames(both, entries[k]);
    ++k;
  }
}

}  // namespace

bool MayBeShortName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  return Utf16Units(base) <= 8 && Utf16Units(extension) <= 3;
}

FatNamesPass FatNamesPassFor(std::size_t unknown, std::size_t entries) {
  if (unknown == 0) return FatNamesPass::None;
  // A seek and a call for each open entry, or a call for every entry.
  return 2 * unknown <= entries ? FatNamesPass::EachEntry : FatNamesPass::WholeDirectory;
}

std::optional<FatListing> FatLayoutFromOffsets(const std::vector<ListedOffset>& listed, int size,
                                               DirectoryPlace place, VolumeDriver driver) {
  FatListing out;
  out.slots.size = size;
  // An entry's position is the d_off of the one listed before it; the first begins
  // where the listing began.
  std::int64_t position = 0;
  std::int64_t last_slot = -1;
  for (const ListedOffset& entry : listed) {
    const std::int64_t at = position;
    position = entry.offset;
    if (place == DirectoryPlace::Root && IsDot(entry.name)) continue;
    // In the root the driver reports a first entry in slot 0 as position 2, past the
    // "." and ".." it makes up.
    const bool root_start = place == DirectoryPlace::Root && at == 2;
    if (!root_start && at % kSlotBytes != 0) return std::nullopt;
    const std::int64_t slot = root_start ? 0 : at / kSlotBytes;
    const std::int64_t next = entry.offset / kSlotBytes;  // where the driver read on
    if (slot <= last_slot || slot >= size || next <= slot) return std::nullopt;
    last_slot = slot;
    SlotEntry slots;
    slots.first_slot = static_cast<int>(slot);
    // A name too long for 8.3 has long-name slots; one followed at once by the next
    // entry has none (a long name takes two slots at least). Else only the driver knows.
    const bool long_name =
        driver == VolumeDriver::Vfat && !IsDot(entry.name) && !MayBeShortName(entry.name);
    const bool open =
        driver == VolumeDriver::Vfat && !long_name && !IsDot(entry.name) && next - slot > 1;
    (long_name ? slots.long_name : slots.short_name) = entry.name;
    if (open) out.unknown.push_back(out.slots.entries.size());
    out.positions.push_back(at);
    out.slots.entries.push_back(std::move(slots));
  }
  return out;
}

namespace {

// Whether a FAT root, on the volume of `device`, is a FAT12/16 one, which cannot grow.
bool RootIsFixed(const struct statfs& fs, const std::optional<DeviceReader>& device) {
  const std::optional<bool> fat32 = BootSectorSaysFat32(device);
  // Without the boot sector, the cluster count decides, as it does for every FAT
  // that Windows or mkfs.fat writes by default.
  return fat32 ? !*fat32 : static_cast<unsigned long>(fs.f_blocks) < kFirstFat32ClusterCount;
}

// Whether the current directory is a FAT12/16 root.
bool IsFixedRoot(const struct stat& st, const struct statfs& fs) {
  return st.st_ino == kFatRootInode && RootIsFixed(fs, DeviceOf(MountOfCurrentDirectory()));
}

}  // namespace

Result<bool> CurrentDirectoryIsFixedRoot() {
  const UniqueFd fd(OpenBeneath(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY));
  if (!fd) return HostError(errno, Operation::List);
  struct stat st {};
  struct statfs fs {};
  if (fstat(fd.get(), &st) != 0 || fstatfs(fd.get(), &fs) != 0)
    return HostError(errno, Operation::List);
  return IsFixedRoot(st, fs);
}

Result<DirectorySlots> ReadDirectorySlots(VolumeDriver driver) {
  const UniqueFd fd(OpenBeneath(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY));
  if (!fd) return HostError(errno, Operation::List);
  struct stat st {};
  struct statfs fs {};
  if (fstat(fd.get(), &st) != 0 || fstatfs(fd.get(), &fs) != 0) {
    return HostError(errno, Operation::List);
  }
  const DirectoryPlace place =
      st.st_ino == kFatRootInode ? DirectoryPlace::Root : DirectoryPlace::Below;
  const int size = static_cast<int>(st.st_size / kSlotBytes);
  // The positions come from the listing, the long names the listing leaves open from
  // the driver's own call. Another program may change the directory between the two:
  // then it is read once more.
  for (int round = 0; round < 2; ++round) {
    std::vector<ListedOffset> listed;
    if (!ListFrom(fd.get(), 0, static_cast<std::size_t>(-1), listed))
      return HostError(errno, Operation::List);
    std::optional<FatListing> listing = FatLayoutFromOffsets(listed, size, place, driver);
    if (!listing) return DosError::InvalidFunction;
    if (!AskLongNames(fd.get(), place, *listing)) continue;
    DirectorySlots out = std::move(listing->slots);
    if (place == DirectoryPlace::Root) {
      // One reading of the mount table and one opening of the device serve both
      // questions about the volume.
      const std::optional<DeviceReader> device = DeviceOf(MountOfCurrentDirectory());
      out.fixed = RootIsFixed(fs, device);
      if (device) out.kept = fat::RootLabelSlots(device->Reader(), device->Size());
    }
    return out;
  }
  return DosError::InvalidFunction;
}

}  // namespace kovalin::dos

// ---- exFAT, from the device ------------------------------------------------------------

namespace kovalin::dos {
namespace {

// Text in one encoding as another, through iconv; empty where it does not convert.
std::string Converted(const char* to, const char* from, std::string text) {
  const iconv_t convert = iconv_open(to, from);
  if (convert == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(text.size() * 2 + 4, '\0');
  char* in = text.data();
  std::size_t in_left = text.size();
  char* put = out.data();
  std::size_t out_left = out.size();
  const std::size_t done = iconv(convert, &in, &in_left, &put, &out_left);
  iconv_close(convert);
  if (done == static_cast<std::size_t>(-1)) return {};
  out.resize(out.size() - out_left);
  return out;
}

std::string Utf8OfUnits(std::u16string_view units) {
  std::string bytes;
  for (const char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return Converted("UTF-8", "UTF-16LE", std::move(bytes));
}

std::u16string UnitsOfUtf8(std::string_view name) {
  const std::string bytes = Converted("UTF-16LE", "UTF-8", std::string(name));
  std::u16string units;
  for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[k]) |
                                          static_cast<unsigned char>(bytes[k + 1]) << 8));
  }
  return units;
}

// The host's converter for the names read from the device: no text module is loaded
// for a mounted run. exFAT has no short names.
const fat::NameDecoder& HostNames() {
  static const fat::NameDecoder names{Utf8OfUnits,
                                      [](std::string_view bytes) { return std::string(bytes); }};
  return names;
}

// The volume's up-case table, from the root's entries; an empty one (each unit its own
// upper case) where it cannot be read.
fat::UpcaseTable UpcaseOf(const fat::ReadAt& read, const fat::ExfatGeometry& g, fat::Bytes root) {
  const std::optional<fat::UpcasePlace> place = fat::FindUpcaseTable(root);
  if (!place) return {};
  std::optional<std::vector<std::byte>> stored =
      fat::ReadExfatClusters(read, g, place->first_cluster, false, place->bytes);
  if (!stored || stored->size() < place->bytes) return {};
  stored->resize(place->bytes);
  return fat::UpcaseTable::FromBytes(*stored);
}

}  // namespace

Result<DirectorySlots> ReadExfatDirectorySlots() {
  const Result<MountEntry> mount = MountOfCurrentDirectory();
  KOVALIN_TRY(mount);
  const std::optional<DeviceReader> device = DeviceReader::Open(mount.value().source);
  if (!device) return DosError::InvalidFunction;
  const fat::ReadAt read = device->Reader();
  const std::optional<fat::ExfatGeometry> g = fat::ReadExfatGeometry(read, device->Size());
  if (!g) return DosError::InvalidFunction;

  // The current directory's path below the mount point, one folder at a time.
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return HostError(errno, Operation::List);
  std::string_view below(cwd);
  const std::string& point = mount.value().mount_point;
  if (point != "/") {
    if (!below.starts_with(point)) return DosError::InvalidFunction;
    below.remove_prefix(point.size());
  }

  std::optional<std::vector<std::byte>> bytes =
      fat::ReadExfatClusters(read, *g, g->root_cluster, false, 0);
  if (!bytes) return DosError::InvalidFunction;
  // Folders are matched as the volume matches names: by its own up-case table.
  const fat::UpcaseTable upcase = UpcaseOf(read, *g, *bytes);
  for (const std::string_view part : SplitAt(below, '/')) {
    if (part.empty()) continue;
    const fat::Checked<std::optional<fat::Record>> found =
        fat::FindExfatFolder(*bytes, UnitsOfUtf8(part), upcase, "a folder");
    if (!found.ok() || !found.value()) return DosError::InvalidFunction;
    const fat::Record& folder = *found.value();
    bytes = fat::ReadExfatClusters(read, *g, folder.start, folder.contiguous, folder.size);
    if (!bytes) return DosError::InvalidFunction;
  }
  const fat::Checked<std::vector<fat::Record>> records =
      fat::ParseExfatDirectory(*bytes, "the directory", HostNames());
  if (!records.ok()) return DosError::InvalidFunction;
  DirectorySlots out;
  out.size = static_cast<int>(bytes->size() / kSlotBytes);
  for (const fat::Record& record : records.value()) {
    out.entries.push_back(
        SlotEntry{static_cast<int>(record.first), {}, record.name, static_cast<int>(record.count)});
  }
  return out;
}

}  // namespace kovalin::dos

// ---- exFAT, from the kernel driver's readdir offsets ------------------------------------

namespace kovalin::dos {

std::size_t Utf16Units(std::string_view utf8_name) {
  std::size_t units = 0;
  for (const char c : utf8_name) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += 1;  // each character starts with a non-continuation byte
    if (byte >= 0xF0) units += 1;           // beyond U+FFFF: a surrogate pair
  }
  return units;
}

int ExfatSetEntries(std::string_view name, bool utf8) {
  constexpr std::size_t kCharsPerNameEntry = 15;
  const std::size_t units = utf8 ? Utf16Units(name) : name.size();
  return 2 + static_cast<int>((units + kCharsPerNameEntry - 1) / kCharsPerNameEntry);
}

std::optional<DirectorySlots> ExfatLayoutFromOffsets(const std::vector<ListedEnd>& listed, int size,
                                                     DirectoryPlace place, bool utf8) {
  DirectorySlots out;
  out.size = size;
  std::int64_t taken_to = 0;
  if (place == DirectoryPlace::Root) {
    // Fewer where a set begins sooner (a formatter of its own kind).
    std::int64_t system = kExfatRootSystemEntries;
    if (!listed.empty())
      system = std::min<std::int64_t>(
          system, listed.front().end - ExfatSetEntries(listed.front().name, utf8));
    for (int k = 0; k < system; ++k) out.entries.push_back(SlotEntry{k, {}, {}, 1});
    taken_to = std::max<std::int64_t>(system, 0);
  }
  for (const ListedEnd& entry : listed) {
    const int entries = ExfatSetEntries(entry.name, utf8);
    const std::int64_t first = entry.end - entries;
    if (first < taken_to || entry.end > size) return std::nullopt;
    out.entries.push_back(SlotEntry{static_cast<int>(first), {}, entry.name, entries});
    taken_to = entry.end;
  }
  return out;
}

namespace {

constexpr std::int64_t kFirstRealOffset = 3;  // "." and ".." have 1 and 2

// The first name listed from entry `slot` on ("." and ".." left out).
std::optional<std::string> FirstNameFrom(int fd, std::int64_t slot) {
  std::vector<ListedOffset> got;
  if (!ListFrom(fd, static_cast<off_t>(slot * kSlotBytes), 3, got)) return std::nullopt;
  for (const ListedOffset& entry : got) {
    if (!IsDot(entry.name)) return entry.name;
  }
  return std::string();
}

}  // namespace

Result<DirectorySlots> ReadExfatSlotsFromOffsets() {
  const UniqueFd fd(OpenBeneath(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY));
  if (!fd) return HostError(errno, Operation::List);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return HostError(errno, Operation::List);
  const Result<MountOptions> options = CurrentMountOptions();
  const bool utf8 = !options.ok() || options.value().utf8;
  std::vector<ListedOffset> all;
  if (!ListFrom(fd.get(), 0, static_cast<std::size_t>(-1), all))
    return HostError(errno, Operation::List);

  std::vector<ListedEnd> listed;
  for (const ListedOffset& entry : all) {
    if (IsDot(entry.name)) continue;
    if (entry.offset < kFirstRealOffset || entry.offset % kSlotBytes != 0)
      return DosError::InvalidFunction;
    listed.push_back(ListedEnd{entry.name, entry.offset / kSlotBytes});
  }
  // The last name's offset is where the scan stopped (past any deleted sets behind it),
  // not its end: its first entry is the last place a listing from which still shows it.
  if (!listed.empty()) {
    ListedEnd& last = listed.back();
    const std::int64_t low = listed.size() > 1 ? listed[listed.size() - 2].end : 0;
    std::int64_t high = last.end - ExfatSetEntries(last.name, utf8);
    std::int64_t found = -1;
    std::int64_t lo = low;
    while (lo <= high) {
      const std::int64_t mid = lo + (high - lo) / 2;
      const std::optional<std::string> first = FirstNameFrom(fd.get(), mid);
      if (!first) return HostError(errno, Operation::List);
      if (*first == last.name) {
        found = mid;
        lo = mid + 1;
      } else {
        high = mid - 1;
      }
    }
    if (found < 0) return DosError::InvalidFunction;
    last.end = found + ExfatSetEntries(last.name, utf8);
  }
  const bool root = st.st_ino == kFatRootInode;
  std::optional<DirectorySlots> layout =
      ExfatLayoutFromOffsets(listed, static_cast<int>(st.st_size / kSlotBytes),
                             root ? DirectoryPlace::Root : DirectoryPlace::Below, utf8);
  if (!layout) return DosError::InvalidFunction;
  return std::move(*layout);
}

}  // namespace kovalin::dos
