#include "platform/directory_slots.h"

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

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

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

MountOptions MountOptionsOf(const MountEntry& line) {
  MountOptions out;
  if (line.fs_type == "vfat") {
    out.driver = VolumeDriver::Vfat;
  } else if (line.fs_type == "msdos") {
    out.driver = VolumeDriver::Msdos;
  } else if (line.fs_type == "exfat" || line.fs_type == "fuseblk.exfat" || line.fs_type == "fuse.exfat" ||
             (line.fs_type == "fuseblk" && line.source.find("exfat") != std::string::npos)) {
    out.driver = VolumeDriver::Exfat;
    out.utf8 = true;  // FUSE hands names over as UTF-8
  }
  for (const std::string_view option : Split(line.options, ',')) {
    if (option == "utf8" || option == "utf8=1" || option == "utf8=yes" || option == "iocharset=utf8") {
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

// The boot sector tells FAT32 (16-bit sectors-per-FAT field zero) as the kernel does.
// Empty when the device cannot be read (a user without access to it).
std::optional<bool> BootSectorSaysFat32(const std::string& device) {
  const UniqueFd fd(open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::nullopt;
  unsigned char sector[512];
  if (pread(fd.get(), sector, sizeof sector, 0) != static_cast<ssize_t>(sizeof sector)) return std::nullopt;
  if (sector[510] != 0x55 || sector[511] != 0xAA) return std::nullopt;
  return sector[22] == 0 && sector[23] == 0;
}

}  // namespace

Result<MountOptions> CurrentMountOptions() {
  const Result<MountEntry> mount = MountOfCurrentDirectory();
  if (!mount.ok()) return mount.error();
  return MountOptionsOf(mount.value());
}

Result<DirectorySlots> ReadDirectorySlots() {
  const UniqueFd fd(OpenBeneath(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY));
  if (!fd) return HostError(errno, Operation::List);
  struct stat st{};
  struct statfs fs{};
  if (fstat(fd.get(), &st) != 0 || fstatfs(fd.get(), &fs) != 0) {
    return HostError(errno, Operation::List);
  }
  DirectorySlots out;
  out.size = static_cast<int>(st.st_size / kSlotBytes);
  const bool root = st.st_ino == kFatRootInode;
  if (root) {
    const Result<MountEntry> mount = MountOfCurrentDirectory();
    const std::optional<bool> fat32 = mount.ok() ? BootSectorSaysFat32(mount.value().source) : std::nullopt;
    // Without the boot sector, the cluster count decides, as it does for every FAT
    // that Windows or mkfs.fat writes by default.
    out.fixed = fat32 ? !*fat32 : static_cast<unsigned long>(fs.f_blocks) < kFirstFat32ClusterCount;
  }

  for (;;) {
    // The driver leaves the file position at the first slot of the entry it reads
    // next, long-name slots included.
    const off_t position = lseek(fd.get(), 0, SEEK_CUR);
    if (position < 0) return HostError(errno, Operation::List);
    struct __fat_dirent both[2] = {};
    const int got = ioctl(fd.get(), VFAT_IOCTL_READDIR_BOTH, both);
    if (got < 0) return HostError(errno, Operation::List);
    if (got == 0 || both[0].d_reclen == 0) return out;
    SlotEntry entry;
    entry.short_name.assign(both[0].d_name, both[0].d_reclen);
    entry.long_name.assign(both[1].d_name, both[1].d_reclen);
    // The root has no "." and "..": the driver makes them up at positions 0 and 1 and
    // reports its first slot as position 2.
    if (root && (entry.short_name == "." || entry.short_name == "..")) continue;
    entry.first_slot = root && position == 2 ? 0 : static_cast<int>(position / kSlotBytes);
    out.entries.push_back(std::move(entry));
  }
}

}  // namespace kovalin::dos
