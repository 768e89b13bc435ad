// The file services on names: delete, rename, make and remove a directory, attributes,
// size and time of an entry, the version, and the current directory.
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/held_directories.h"
#include "platform/name_lookup.h"
#include "platform/volume.h"

namespace kovalin::dos {

Version GetVersion() { return {5, 0}; }

DosError Delete(std::string_view name) {
  const Located at = Locate(name);
  if (at.failed()) return at.error;
  struct stat st {};
  if (!StatEntry(at, st)) return HostError(errno, Operation::Delete);
  // Only regular files; a read-only one stays, as on DOS, even for root.
  if (!S_ISREG(st.st_mode) || IsReadOnly(st)) return DosError::AccessDenied;
  if (unlinkat(at.fd(), at.name.last.c_str(), 0) != 0) {
    return HostError(errno, Operation::Delete);
  }
  return DosError::None;
}

// RENAME_NOREPLACE: an existing new name is never replaced (5, as DOS answers). A file
// system that refuses such a rename gives 1 (InvalidFunction), a rename across volumes
// 17 (NotSameDevice).
DosError Rename(std::string_view old_name, std::string_view new_name) {
  const Located from = Locate(old_name);
  if (from.failed()) return from.error;
  const Located to = Locate(new_name);
  if (to.failed()) return to.error;
  struct stat st {};
  if (!StatEntry(from, st)) return HostError(errno, Operation::Rename);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return DosError::AccessDenied;
  // A held directory could be the one renamed, or lie beneath it.
  if (S_ISDIR(st.st_mode)) ForgetHeldDirectories();
  if (renameat2(from.fd(), from.name.last.c_str(), to.fd(), to.name.last.c_str(),
                RENAME_NOREPLACE) == 0) {
    return DosError::None;
  }
  if (errno != EINVAL) return HostError(errno, Operation::Rename);
  // Some file systems (FUSE ones, exFAT among them) know no RENAME_NOREPLACE. There the
  // new name is checked to be free just before a plain rename; only another process
  // creating that very name in between could be replaced.
  struct stat target {};
  if (fstatat(to.fd(), to.name.last.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) {
    return DosError::AccessDenied;
  }
  if (errno != ENOENT) return HostError(errno, Operation::Rename);
  if (renameat(from.fd(), from.name.last.c_str(), to.fd(), to.name.last.c_str()) != 0) {
    return HostError(errno, Operation::Rename);
  }
  return DosError::None;
}

DosError MakeDirectory(std::string_view name) {
  const Located at = Locate(name);
  if (at.failed()) return at.error;
  if (mkdirat(at.fd(), at.name.last.c_str(), 0777) != 0) {
    return HostError(errno, Operation::MakeDirectory);
  }
  return DosError::None;
}

DosError RemoveDirectory(std::string_view name) {
  const Located at = Locate(name);
  if (at.failed()) return at.error;
  struct stat st {};
  if (!StatEntry(at, st)) return HostError(errno, Operation::RemoveDirectory);
  if (!S_ISDIR(st.st_mode)) return DosError::AccessDenied;
  ForgetHeldDirectories();
  if (unlinkat(at.fd(), at.name.last.c_str(), AT_REMOVEDIR) != 0) {
    return HostError(errno, Operation::RemoveDirectory);
  }
  return DosError::None;
}

// On a FAT volume the real attribute byte is read; elsewhere it is made from the mode.
Result<std::uint8_t> GetAttributes(std::string_view name, AttributeBits wanted) {
  const Located at = Locate(name);
  if (at.failed()) return at.FailureAs(std::uint8_t{0});
  struct stat st {};
  if (!StatEntry(at, st)) return ValueFailure<std::uint8_t>(errno, Operation::Attributes, 0);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return DosError::AccessDenied;

  // An entry of a held directory on a volume without FAT attributes costs no open.
  const bool none_to_read = wanted == AttributeBits::DirectoryAndReadOnly ||
                            (at.held != nullptr && at.held->fat_attributes == FatAttributes::None &&
                             at.held->device == st.st_dev);
  const UniqueFd fd(
      none_to_read ? -1 : OpenBeneath(at.fd(), at.name.last, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  std::uint32_t fat_attributes = 0;
  if (fd && ioctl(fd.get(), FAT_IOCTL_GET_ATTRIBUTES, &fat_attributes) == 0) {
    return static_cast<std::uint8_t>(fat_attributes & 0x3F);
  }
  std::uint8_t out = 0;
  if (S_ISDIR(st.st_mode)) out |= attr::Directory;
  if (IsReadOnly(st)) out |= attr::ReadOnly;
  return out;
}

Result<std::int64_t> ModificationTime(std::string_view name) {
  const Located at = Locate(name);
  // A time is never made up: an ignored critical error reads as a missing name.
  if (at.failed()) return at.error != DosError::None ? at.error : DosError::FileNotFound;
  struct stat st {};
  if (!StatEntry(at, st)) {
    const DosError error = HostError(errno, Operation::Attributes);
    return error != DosError::None ? error : DosError::AccessDenied;
  }
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

Result<std::uint64_t> GetFileSize(std::string_view name) {
  const Located at = Locate(name);
  if (at.failed()) return at.FailureAs(std::uint64_t{0});
  struct stat st {};
  if (!StatEntry(at, st)) return ValueFailure<std::uint64_t>(errno, Operation::Attributes, 0);
  if (!S_ISREG(st.st_mode)) return DosError::FileNotFound;
  return static_cast<std::uint64_t>(st.st_size);
}

DosError ChangeDirectory(std::string_view path) {
  if (path.empty()) return DosError::PathNotFound;
  return EnterDirectory(path).error;
}

}  // namespace kovalin::dos
