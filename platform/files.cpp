#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/dos_names.h"
#include "platform/dos_time.h"
#include "platform/host_errors.h"
#include "platform/host_path.h"
#include "platform/volume.h"

namespace kovalin::dos {
namespace {

// ---- handle table ------------------------------------------------------------------

// DOS hands out 0 to 4 for its standard devices; files start at 5.
constexpr Handle kFirstFileHandle = 5;
constexpr std::size_t kHandleSlots = 100;

struct OpenFile {
  UniqueFd file;
  UniqueFd directory;  // the directory holding the entry (O_PATH), for commit
};

std::array<std::optional<OpenFile>, kHandleSlots> handle_table;

OpenFile* Lookup(Handle handle) {
  if (handle < kFirstFileHandle) return nullptr;
  const auto slot = static_cast<std::size_t>(handle - kFirstFileHandle);
  if (slot >= handle_table.size() || !handle_table[slot]) return nullptr;
  return &*handle_table[slot];
}

// The lowest free handle, as DOS gives it.
Result<Handle> Allocate(UniqueFd file, UniqueFd directory) {
  for (std::size_t slot = 0; slot < handle_table.size(); ++slot) {
    if (!handle_table[slot]) {
      handle_table[slot] = OpenFile{std::move(file), std::move(directory)};
      return static_cast<Handle>(slot) + kFirstFileHandle;
    }
  }
  return DosError::TooManyOpenFiles;
}

// ---- helpers -----------------------------------------------------------------------

// A failed host call inside a service that hands out a handle: a critical error that
// the handler ignored reads as success with no handle.
Result<Handle> HandleFailure(int host_errno, Operation operation) {
  const DosError e = HostError(host_errno, operation);
  if (e == DosError::None) return kNoHandle;
  return e;
}

template <class T>
Result<T> ValueFailure(int host_errno, Operation operation, T if_ignored) {
  const DosError e = HostError(host_errno, operation);
  if (e == DosError::None) return if_ignored;
  return e;
}

// A name parsed and its directory part opened (O_PATH) beneath the current directory.
// Failures: the parse error, or the lookup's (3 for a missing directory). A critical
// error in the lookup that the handler ignored leaves `ignored` set and no directory.
struct Located {
  HostName name;
  UniqueFd directory;
  DosError error = DosError::None;
  bool ignored = false;
};

Located Locate(std::string_view dos_name) {
  Located out;
  Result<HostName> parsed = ParseDosName(dos_name);
  if (!parsed.ok()) {
    out.error = parsed.error();
    return out;
  }
  out.name = std::move(parsed.value());
  const std::string& parent = out.name.parent.empty() ? std::string(".") : out.name.parent;
  out.directory = UniqueFd(OpenBeneath(AT_FDCWD, parent, O_PATH | O_DIRECTORY));
  if (!out.directory) {
    out.error = HostError(errno, Operation::Resolve);
    out.ignored = out.error == DosError::None;
  }
  return out;
}

// lstat of the last component; errno set on failure.
bool StatEntry(const Located& at, struct stat& st) {
  return fstatat(at.directory.get(), at.name.last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// DOS read-only: no write permission bit at all, whoever asks (root included).
bool IsReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// Opened with O_NONBLOCK so that no open can block (a FIFO, a device); regular files
// ignore the flag, but it is cleared so that the handle behaves plainly.
bool ClearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Opens the last component with the given flags and proves it is a regular file.
// Returns the fd, or -1 with errno set; a name that is not a regular file gives EACCES
// (5: to DOS it is not a file it can open).
int OpenRegular(const Located& at, int flags, unsigned mode) {
  UniqueFd fd(OpenBeneath(at.directory.get(), at.name.last, flags | O_NONBLOCK | O_NOCTTY, mode));
  if (!fd) return -1;
  struct stat st{};
  if (fstat(fd.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
    return -1;
  }
  if (!ClearNonBlocking(fd.get())) return -1;
  return fd.Release();
}

// What a create does when the name is taken by a file: empty and reuse it (3Ch) or
// refuse (5Bh).
enum class IfExists { Replace, Refuse };

Result<Handle> CreateFile(std::string_view name, std::uint8_t attribute, IfExists if_exists) {
  Located at = Locate(name);
  if (at.ignored) return kNoHandle;
  if (at.error != DosError::None) return at.error;
  const unsigned mode = (attribute & attr::ReadOnly) != 0 ? 0444 : 0666;

  // Never truncate before the name is known to be a writable regular file: first try to
  // make a new entry; only an existing one is checked and then emptied. A few tries
  // cover a name that comes or goes between the steps.
  for (int attempt = 0; attempt < 4; ++attempt) {
    UniqueFd fd(OpenRegular(at, O_RDWR | O_CREAT | O_EXCL, mode));
    if (fd) return Allocate(std::move(fd), std::move(at.directory));
    if (errno != EEXIST || if_exists == IfExists::Refuse) return HandleFailure(errno, Operation::Create);

    struct stat st{};
    if (!StatEntry(at, st)) {
      if (errno == ENOENT) continue;
      return HandleFailure(errno, Operation::Create);
    }
    // Checked before opening, so that no device or FIFO is ever opened for writing.
    if (!S_ISREG(st.st_mode) || IsReadOnly(st)) return DosError::AccessDenied;
    fd = UniqueFd(OpenRegular(at, O_RDWR, 0));
    if (!fd) {
      if (errno == ENOENT) continue;
      return HandleFailure(errno, Operation::Create);
    }
    if (fstat(fd.get(), &st) != 0) return HandleFailure(errno, Operation::Create);
    if (IsReadOnly(st)) return DosError::AccessDenied;
    if (ftruncate(fd.get(), 0) != 0) return HandleFailure(errno, Operation::Create);
    return Allocate(std::move(fd), std::move(at.directory));
  }
  return DosError::AccessDenied;
}

}  // namespace

// ---- services ----------------------------------------------------------------------

Version GetVersion() { return {5, 0}; }

// Every mode opens for reading only. The sharing part (deny write, deny none) is not
// enforced: the host has no mandatory sharing, and the program is the only user.
Result<Handle> Open(std::string_view name, OpenMode /*mode*/) {
  Located at = Locate(name);
  if (at.ignored) return kNoHandle;
  if (at.error != DosError::None) return at.error;
  struct stat st{};
  if (!StatEntry(at, st)) return HandleFailure(errno, Operation::Open);
  // Refused before the open, so that opening a device or FIFO never happens at all.
  if (!S_ISREG(st.st_mode)) return DosError::AccessDenied;
  UniqueFd fd(OpenRegular(at, O_RDONLY, 0));
  if (!fd) return HandleFailure(errno, Operation::Open);
  return Allocate(std::move(fd), std::move(at.directory));
}

Result<Handle> Create(std::string_view name, std::uint8_t attribute) {
  return CreateFile(name, attribute, IfExists::Replace);
}

Result<Handle> CreateNew(std::string_view name, std::uint8_t attribute) {
  return CreateFile(name, attribute, IfExists::Refuse);
}

// One host read per call: on a regular file a short count means the end of the file.
Result<Handle> OpenForAppend(std::string_view name) {
  Located at = Locate(name);
  if (at.ignored) return kNoHandle;
  if (at.error != DosError::None) return at.error;
  UniqueFd fd(OpenRegular(at, O_WRONLY | O_APPEND, 0));
  if (!fd) return HandleFailure(errno, Operation::Open);
  return Allocate(std::move(fd), std::move(at.directory));
}

Result<std::uint16_t> Read(Handle handle, std::span<std::byte> buffer) {
  OpenFile* const file = Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  const std::size_t want = buffer.size() < 0xFFFF ? buffer.size() : 0xFFFF;
  for (;;) {
    const ssize_t got = read(file->file.get(), buffer.data(), want);
    if (got >= 0) return static_cast<std::uint16_t>(got);
    if (errno == EINTR) continue;
    return ValueFailure<std::uint16_t>(errno, Operation::Read, 0);
  }
}

// Writes until every byte is out or the disk is full. A full disk is not an error: the
// count falls short (0 when nothing fit), which is how DOS reports it.
Result<std::uint16_t> Write(Handle handle, std::span<const std::byte> data) {
  OpenFile* const file = Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  const std::size_t want = data.size() < 0xFFFF ? data.size() : 0xFFFF;
  std::size_t done = 0;
  while (done < want) {
    const ssize_t put = write(file->file.get(), data.data() + done, want - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) break;
    if (Classify(errno, Operation::Write).kind == ErrnoMeaning::Kind::DiskFull) break;
    return ValueFailure<std::uint16_t>(errno, Operation::Write, static_cast<std::uint16_t>(want));
  }
  return static_cast<std::uint16_t>(done);
}

DosError Close(Handle handle) {
  OpenFile* const file = Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  const int fd = file->file.Release();
  handle_table[static_cast<std::size_t>(handle - kFirstFileHandle)].reset();
  // The descriptor is gone whatever close says; EINTR leaves nothing to report.
  if (close(fd) != 0 && errno != EINTR) return HostError(errno, Operation::Close);
  return DosError::None;
}

// The data, then the directory that holds the entry, so that a new or renamed entry
// is on the disk too. A file system that cannot sync a directory (EINVAL) has done all
// it can.
DosError Commit(Handle handle) {
  OpenFile* const file = Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  if (fsync(file->file.get()) != 0) return HostError(errno, Operation::Commit);
  const UniqueFd directory(
      openat(file->directory.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory) return HostError(errno, Operation::Commit);
  if (fsync(directory.get()) != 0 && errno != EINVAL) return HostError(errno, Operation::Commit);
  return DosError::None;
}

DosError Delete(std::string_view name) {
  const Located at = Locate(name);
  if (at.ignored || at.error != DosError::None) return at.error;
  struct stat st{};
  if (!StatEntry(at, st)) return HostError(errno, Operation::Delete);
  // Only regular files; a read-only one stays, as on DOS, even for root.
  if (!S_ISREG(st.st_mode) || IsReadOnly(st)) return DosError::AccessDenied;
  if (unlinkat(at.directory.get(), at.name.last.c_str(), 0) != 0) {
    return HostError(errno, Operation::Delete);
  }
  return DosError::None;
}

// RENAME_NOREPLACE: an existing new name is never replaced (5, as DOS answers). A file
// system that refuses such a rename gives 1 (InvalidFunction), a rename across volumes
// 17 (NotSameDevice).
DosError Rename(std::string_view old_name, std::string_view new_name) {
  const Located from = Locate(old_name);
  if (from.ignored || from.error != DosError::None) return from.error;
  const Located to = Locate(new_name);
  if (to.ignored || to.error != DosError::None) return to.error;
  struct stat st{};
  if (!StatEntry(from, st)) return HostError(errno, Operation::Rename);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return DosError::AccessDenied;
  if (renameat2(from.directory.get(), from.name.last.c_str(), to.directory.get(),
                to.name.last.c_str(), RENAME_NOREPLACE) == 0) {
    return DosError::None;
  }
  if (errno != EINVAL) return HostError(errno, Operation::Rename);
  // Some file systems (FUSE ones, exFAT among them) know no RENAME_NOREPLACE. There the
  // new name is checked to be free just before a plain rename; only another process
  // creating that very name in between could be replaced.
  struct stat target{};
  if (fstatat(to.directory.get(), to.name.last.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) {
    return DosError::AccessDenied;
  }
  if (errno != ENOENT) return HostError(errno, Operation::Rename);
  if (renameat(from.directory.get(), from.name.last.c_str(), to.directory.get(),
               to.name.last.c_str()) != 0) {
    return HostError(errno, Operation::Rename);
  }
  return DosError::None;
}

DosError MakeDirectory(std::string_view name) {
  const Located at = Locate(name);
  if (at.ignored || at.error != DosError::None) return at.error;
  if (mkdirat(at.directory.get(), at.name.last.c_str(), 0777) != 0) {
    return HostError(errno, Operation::MakeDirectory);
  }
  return DosError::None;
}

DosError RemoveDirectory(std::string_view name) {
  const Located at = Locate(name);
  if (at.ignored || at.error != DosError::None) return at.error;
  struct stat st{};
  if (!StatEntry(at, st)) return HostError(errno, Operation::RemoveDirectory);
  if (!S_ISDIR(st.st_mode)) return DosError::AccessDenied;
  if (unlinkat(at.directory.get(), at.name.last.c_str(), AT_REMOVEDIR) != 0) {
    return HostError(errno, Operation::RemoveDirectory);
  }
  return DosError::None;
}

Result<PackedDateTime> GetFileDateTime(Handle handle) {
  OpenFile* const file = Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  struct stat st{};
  if (fstat(file->file.get(), &st) != 0) {
    return ValueFailure<PackedDateTime>(errno, Operation::DateTime, PackedDateTime{});
  }
  return PackHostTime(static_cast<std::int64_t>(st.st_mtim.tv_sec));
}

// Sets the modification time on the open handle; it survives the close.
DosError SetFileDateTime(Handle handle, PackedDateTime stamp) {
  OpenFile* const file = Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  std::int64_t seconds = 0;
  if (!HostTimeOf(stamp, seconds)) return DosError::AccessDenied;
  // The access time is passed as it stands rather than as UTIME_OMIT: the exFAT FUSE
  // driver ignores a time set with either half omitted.
  struct stat st{};
  if (fstat(file->file.get(), &st) != 0) return HostError(errno, Operation::DateTime);
  const struct timespec times[2] = {st.st_atim, {static_cast<time_t>(seconds), 0}};
  if (futimens(file->file.get(), times) != 0) return HostError(errno, Operation::DateTime);
  return DosError::None;
}

// On a FAT volume the real attribute byte is read; elsewhere it is made from the mode.
Result<std::uint8_t> GetAttributes(std::string_view name) {
  const Located at = Locate(name);
  if (at.ignored) return std::uint8_t{0};
  if (at.error != DosError::None) return at.error;
  struct stat st{};
  if (!StatEntry(at, st)) return ValueFailure<std::uint8_t>(errno, Operation::Attributes, 0);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return DosError::AccessDenied;

  const UniqueFd fd(OpenBeneath(at.directory.get(), at.name.last,
                                O_RDONLY | O_NONBLOCK | O_NOCTTY));
  std::uint32_t fat_attributes = 0;
  if (fd && ioctl(fd.get(), FAT_IOCTL_GET_ATTRIBUTES, &fat_attributes) == 0) {
    return static_cast<std::uint8_t>(fat_attributes & 0x3F);
  }
  std::uint8_t out = 0;
  if (S_ISDIR(st.st_mode)) out |= attr::Directory;
  if (IsReadOnly(st)) out |= attr::ReadOnly;
  return out;
}

Result<std::vector<DirectoryEntry>> ListDirectory(std::string_view directory) {
  std::string host_name = ".";
  if (!directory.empty() && directory != ".") {
    Result<HostName> parsed = ParseDosName(directory);
    if (!parsed.ok()) return parsed.error();
    host_name = JoinHostName(parsed.value());
  }
  const int fd = OpenBeneath(AT_FDCWD, host_name, O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    return ValueFailure<std::vector<DirectoryEntry>>(errno, Operation::Resolve, {});
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> stream(fdopendir(fd), closedir);
  if (!stream) {
    const int saved = errno;
    close(fd);
    return ValueFailure<std::vector<DirectoryEntry>>(saved, Operation::List, {});
  }

  std::vector<DirectoryEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* const entry = readdir(stream.get());
    if (entry == nullptr) {
      if (errno != 0) return ValueFailure(errno, Operation::List, std::move(entries));
      return entries;
    }
    const std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st{};
      if (fstatat(dirfd(stream.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
      }
    }
    DirectoryEntry out;
    out.name = std::string(entry_name);
    out.kind = type == DT_REG   ? EntryKind::File
               : type == DT_DIR ? EntryKind::Directory
                                : EntryKind::Other;
    entries.push_back(std::move(out));
  }
}

DosError ChangeDirectory(std::string_view path) {
  if (path.empty()) return DosError::PathNotFound;
  return EnterDirectory(path).error;
}

}  // namespace kovalin::dos
