#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "platform/disk_buffer.h"
#include "platform/dos_names.h"
#include "platform/dos_time.h"
#include "platform/file_systems.h"
#include "platform/held_directories.h"
#include "platform/host_access.h"
#include "platform/host_errors.h"
#include "platform/host_path.h"
#include "platform/volume.h"
#include "platform/volume_commit.h"

namespace kovalin::dos {
namespace {

// ---- handle table ------------------------------------------------------------------

// DOS hands out 0 to 4 for its standard devices; files start at 5.
constexpr Handle kFirstFileHandle = 5;
constexpr std::size_t kHandleSlots = 100;

using SharedFd = std::shared_ptr<const UniqueFd>;

// What the host file was opened for: a write through a read-only handle is refused at
// once, as the host refuses it, not when the buffer would go out.
enum class Access : std::uint8_t { Read, ReadWrite };

// What a copy's handle does with a block of zeros: a sparse source's holes stay holes.
enum class Zeros : std::uint8_t { Written, LeftAsHoles };

struct OpenFile {
  UniqueFd file;
  Access access = Access::Read;
  Zeros zeros = Zeros::Written;
  SharedFd directory;  // the directory holding the entry, for commit
  DiskBuffer buffer;
  // A failed write-out loses bytes the caller was told were written: the handle writes
  // nothing more (every write reports it again, a commit never succeeds), and the
  // failure is pending until a write, commit or close has reported it.
  int failed_errno = 0;
  bool failure_pending = false;
  // What a read handle's file was when it opened. DOS keeps a file's date in its open
  // file table from the open on; nothing is written through such a handle to change it.
  std::optional<struct stat> at_open;
  // The volume's row of the file-system table, asked once per handle.
  const FileSystemFacts* file_system = nullptr;
};

// The handle's file system; nullptr with errno set when it cannot be asked.
const FileSystemFacts* FileSystemOf(OpenFile& file) {
  if (file.file_system == nullptr) file.file_system = dos::FileSystemOf(file.file.get());
  return file.file_system;
}

bool KeepsPosixAccess(OpenFile& file) {
  const FileSystemFacts* const facts = FileSystemOf(file);
  return facts != nullptr && facts->access == PosixAccess::Kept;
}

std::array<std::optional<OpenFile>, kHandleSlots> handle_table;

OpenFile* Lookup(Handle handle) {
  if (handle < kFirstFileHandle) return nullptr;
  const auto slot = static_cast<std::size_t>(handle - kFirstFileHandle);
  if (slot >= handle_table.size() || !handle_table[slot]) return nullptr;
  return &*handle_table[slot];
}

// The lowest free handle, as DOS gives it. `file_system`, where known, spares the
// handle its own statfs.
Result<Handle> Allocate(UniqueFd file, Access access, SharedFd directory,
                        const FileSystemFacts* file_system = nullptr) {
  for (std::size_t slot = 0; slot < handle_table.size(); ++slot) {
    if (!handle_table[slot]) {
      handle_table[slot].emplace();
      handle_table[slot]->file = std::move(file);
      handle_table[slot]->access = access;
      handle_table[slot]->directory = std::move(directory);
      handle_table[slot]->file_system = file_system;
      return static_cast<Handle>(slot) + kFirstFileHandle;
    }
  }
  return DosError::TooManyOpenFiles;
}

// ---- holes --------------------------------------------------------------------------

bool AllZero(std::span<const std::byte> data) {
  return std::all_of(data.begin(), data.end(), [](std::byte b) { return b == std::byte{0}; });
}

// A block of zeros on a handle that leaves holes: what the buffer gathered goes out,
// then the position moves on and nothing is written. Returns 0 or the errno.
int SkipZeros(OpenFile& file, std::size_t count) {
  if (const int e = file.buffer.Settle(file.file.get()); e != 0) return e;
  return lseek(file.file.get(), static_cast<off_t>(count), SEEK_CUR) >= 0 ? 0 : errno;
}

// After the buffer is flushed, before such a handle's time stamp is set and before it
// closes: the file ends where the last block ended, hole or not. Only a file that ends
// in a hole is extended, so a stamp set before the close stays.
bool SettleLength(const OpenFile& file) {
  if (file.zeros != Zeros::LeftAsHoles) return true;
  const off_t end = lseek(file.file.get(), 0, SEEK_CUR);
  struct stat st{};
  if (end < 0 || fstat(file.file.get(), &st) != 0) return false;
  return end <= st.st_size || ftruncate(file.file.get(), end) == 0;
}

// ---- exact time stamps -----------------------------------------------------------------

// The stamp that the last date-and-time get returned, with the file's own time behind
// it: setting that stamp again sets that time, so a copy keeps what DOS cannot say.
struct KeptStamp {
  PackedDateTime packed;
  struct timespec exact {};
  bool valid = false;
};
KeptStamp last_stamp;

// ---- held directories --------------------------------------------------------------

// Two: the directory being ordered and the holding directory.
struct HeldDirectory {
  std::string parent;  // as a parsed name's parent: "" for the current directory
  SharedFd fd;
  // The volume it is on, and whether that volume keeps FAT attribute bytes: elsewhere
  // an entry on the same volume has none to read.
  dev_t device = 0;
  bool fat_attributes = false;
  const FileSystemFacts* file_system = nullptr;  // its row, asked once when it is held
};
std::array<HeldDirectory, 2> held_directories;

const HeldDirectory* FindHeld(std::string_view parent) {
  for (const HeldDirectory& held : held_directories) {
    if (held.fd && held.parent == parent) return &held;
  }
  return nullptr;
}

// ---- service log -------------------------------------------------------------------

std::vector<ServiceCall>* service_log = nullptr;

void Log(std::uint8_t function, Handle handle, std::size_t asked,
         const Result<std::uint16_t>& result) {
  if (service_log == nullptr) return;
  const std::uint16_t moved = result.ok() ? result.value() : std::uint16_t{0};
  service_log->push_back({function, handle, static_cast<std::uint16_t>(asked), moved});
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

// A name parsed and its directory part opened (O_PATH) beneath the current directory,
// or found among the held directories. Failures: the parse error, or the lookup's (3
// for a missing directory). A critical error in the lookup that the handler ignored
// leaves `ignored` set and no directory.
struct Located {
  HostName name;
  SharedFd directory;
  const HeldDirectory* held = nullptr;  // when the directory is a held one
  DosError error = DosError::None;
  bool ignored = false;
  int fd() const { return directory->get(); }
};

Located Locate(std::string_view dos_name) {
  Located out;
  Result<HostName> parsed = ParseDosName(dos_name);
  if (!parsed.ok()) {
    out.error = parsed.error();
    return out;
  }
  out.name = std::move(parsed.value());
  out.held = FindHeld(out.name.parent);
  if (out.held != nullptr) {
    out.directory = out.held->fd;
    return out;
  }
  const std::string& parent = out.name.parent.empty() ? std::string(".") : out.name.parent;
  auto fd = std::make_shared<UniqueFd>(OpenBeneath(AT_FDCWD, parent, O_PATH | O_DIRECTORY));
  if (!*fd) {
    out.error = HostError(errno, Operation::Resolve);
    out.ignored = out.error == DosError::None;
    return out;
  }
  out.directory = std::move(fd);
  return out;
}

// The file system of an entry of a held directory, known since it was held: an entry
// on the directory's own device (`device`; none for an entry just made there) is on
// its volume. Elsewhere the handle asks for itself.
const FileSystemFacts* HeldFileSystem(const Located& at, std::optional<dev_t> device) {
  if (at.held == nullptr || (device && *device != at.held->device)) return nullptr;
  return at.held->file_system;
}

// lstat of the last component; errno set on failure.
bool StatEntry(const Located& at, struct stat& st) {
  return fstatat(at.fd(), at.name.last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// DOS read-only: no write permission bit at all, whoever asks (root included).
bool IsReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// Opens the last component with the given flags and proves it is a regular file.
// Opened with O_NONBLOCK so that no open can block (a FIFO, a device); the flag stays,
// as regular files ignore it. Returns the fd, or -1 with errno set; a name that is not
// a regular file gives EACCES (5: to DOS it is not a file it can open). A file this
// open made itself (O_CREAT with O_EXCL) is known to be one. `seen`, where given,
// receives the open file's status.
int OpenRegular(const Located& at, int flags, unsigned mode, struct stat* seen = nullptr) {
  UniqueFd fd(OpenBeneath(at.fd(), at.name.last, flags | O_NONBLOCK | O_NOCTTY, mode));
  if (!fd) return -1;
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) return fd.Release();
  struct stat own{};
  struct stat& st = seen != nullptr ? *seen : own;
  if (fstat(fd.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
    return -1;
  }
  return fd.Release();
}

// A write-out failure as the commit or close that reports it: a full disk is 39 there,
// having no byte count to fall short in.
DosError WriteOutFailure(int host_errno) {
  if (Classify(host_errno, Operation::Write).kind == ErrnoMeaning::Kind::DiskFull) {
    return DosError::InsufficientDiskSpace;
  }
  return HostError(host_errno, Operation::Write);
}

void NoteWriteOutFailure(OpenFile& file, int host_errno) {
  if (host_errno == 0 || file.failed_errno != 0) return;
  file.failed_errno = host_errno;
  file.failure_pending = true;
}

// Writes out what the handle gathered; a failure waits on the handle to be reported.
void FlushKeepingError(OpenFile& file) {
  NoteWriteOutFailure(file, file.buffer.Flush(file.file.get()));
}

// The pending write-out failure, now reported (0: none).
int TakePending(OpenFile& file) {
  return std::exchange(file.failure_pending, false) ? file.failed_errno : 0;
}

// What a create does when the name is taken by a file: empty and reuse it (3Ch) or
// refuse (5Bh).
enum class IfExists { Replace, Refuse };

// The source of a copy as the create sees it: how much access the new file may have,
// and whether zeros are to stay holes. On a volume with POSIX permissions: the source's
// owner bits at most, and holes where the source has them. Elsewhere (FAT) the create
// is DOS's own.
struct CopySource {
  unsigned mode = 0666;
  Zeros zeros = Zeros::Written;
};

// The source's status as its handle saw it at the open, or as it is now.
bool SourceStatus(const OpenFile& source, struct stat& st) {
  if (source.at_open) {
    st = *source.at_open;
    return true;
  }
  return fstat(source.file.get(), &st) == 0;
}

Result<CopySource> CopySourceOf(Handle copy_of) {
  OpenFile* const source = Lookup(copy_of);
  if (source == nullptr) return DosError::InvalidHandle;
  CopySource out;
  if (!KeepsPosixAccess(*source)) return out;
  struct stat st{};
  if (!SourceStatus(*source, st)) return HostError(errno, Operation::Create);
  out.mode = host_access::CreationMode(st);
  if (host_access::IsSparse(st)) out.zeros = Zeros::LeftAsHoles;
  return out;
}

Result<Handle> CreateFile(std::string_view name, std::uint8_t attribute, IfExists if_exists,
                          Handle copy_of) {
  Located at = Locate(name);
  if (at.ignored) return kNoHandle;
  if (at.error != DosError::None) return at.error;
  unsigned mode = (attribute & attr::ReadOnly) != 0 ? 0444 : 0666;
  Zeros zeros = Zeros::Written;
  if (copy_of != kNoHandle) {
    const Result<CopySource> source = CopySourceOf(copy_of);
    if (!source.ok()) return source.error();
    mode &= source.value().mode;
    zeros = source.value().zeros;
  }
  const auto allocate = [&](UniqueFd fd, std::optional<dev_t> device) -> Result<Handle> {
    const Result<Handle> handle =
        Allocate(std::move(fd), Access::ReadWrite, at.directory, HeldFileSystem(at, device));
    if (handle.ok()) handle_table[static_cast<std::size_t>(handle.value() - kFirstFileHandle)]->zeros = zeros;
    return handle;
  };

  // Never truncate before the name is known to be a writable regular file: first try to
  // make a new entry; only an existing one is checked and then emptied. A few tries
  // cover a name that comes or goes between the steps.
  for (int attempt = 0; attempt < 4; ++attempt) {
    UniqueFd fd(OpenRegular(at, O_RDWR | O_CREAT | O_EXCL, mode));
    if (fd) return allocate(std::move(fd), std::nullopt);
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
    return allocate(std::move(fd), st.st_dev);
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
  UniqueFd fd(OpenRegular(at, O_RDONLY, 0, &st));
  if (!fd) return HandleFailure(errno, Operation::Open);
  const Result<Handle> handle = Allocate(std::move(fd), Access::Read, at.directory, HeldFileSystem(at, st.st_dev));
  if (handle.ok()) Lookup(handle.value())->at_open = st;
  return handle;
}

Result<Handle> Create(std::string_view name, std::uint8_t attribute, Handle copy_of) {
  return CreateFile(name, attribute, IfExists::Replace, copy_of);
}

Result<Handle> CreateNew(std::string_view name, std::uint8_t attribute, Handle copy_of) {
  return CreateFile(name, attribute, IfExists::Refuse, copy_of);
}

DosError KeepHostAccess(Handle source, Handle copy, AccessReport& report) {
  OpenFile* const from = Lookup(source);
  OpenFile* const to = Lookup(copy);
  if (from == nullptr || to == nullptr) return DosError::InvalidHandle;
  FlushKeepingError(*to);
  report = {};
  if (!KeepsPosixAccess(*to)) return DosError::None;
  struct stat source_status{};
  if (!SourceStatus(*from, source_status)) return HostError(errno, Operation::Attributes);
  return host_access::Keep(from->file.get(), source_status, to->file.get(), report);
}

Result<CopyFacts> ExamineForCopy(std::string_view name) {
  const Located at = Locate(name);
  if (at.ignored) return CopyFacts{};
  if (at.error != DosError::None) return at.error;
  struct stat st{};
  if (!StatEntry(at, st)) return ValueFailure(errno, Operation::Attributes, CopyFacts{});
  if (!S_ISREG(st.st_mode)) return DosError::AccessDenied;
  CopyFacts facts = host_access::Facts(at.fd(), st);
  if (facts.attributes == ExtraAttributes::Unknown) {
    const UniqueFd fd(OpenBeneath(at.fd(), at.name.last, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!fd) return ValueFailure(errno, Operation::Attributes, CopyFacts{});
    facts.attributes = host_access::AttributesOf(fd.get());
  }
  return facts;
}

// Writes through it go to the end of the file, whatever the position.
Result<Handle> OpenForAppend(std::string_view name) {
  Located at = Locate(name);
  if (at.ignored) return kNoHandle;
  if (at.error != DosError::None) return at.error;
  UniqueFd fd(OpenRegular(at, O_WRONLY | O_APPEND, 0));
  if (!fd) return HandleFailure(errno, Operation::Open);
  return Allocate(std::move(fd), Access::ReadWrite, at.directory);
}

namespace {

// Served from the handle's read-ahead. A count short of what was asked means the end
// of the file: the buffer stops short only where the host has no more bytes.
Result<std::uint16_t> ReadBuffered(Handle handle, std::span<std::byte> buffer) {
  OpenFile* const file = Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  const HostTransfer got = file->buffer.Read(file->file.get(), buffer);
  if (got.error != 0) return ValueFailure<std::uint16_t>(got.error, Operation::Read, 0);
  return static_cast<std::uint16_t>(got.bytes);
}

// Gathered in the handle's buffer. A full disk is not an error: the count falls short
// (0: the bytes gathered before could not be written either), which is how DOS reports
// it.
Result<std::uint16_t> WriteBuffered(Handle handle, std::span<const std::byte> data) {
  OpenFile* const file = Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  const auto want = static_cast<std::uint16_t>(data.size());
  int error = file->access == Access::Read ? EBADF : file->failed_errno;
  file->failure_pending = false;  // reported here
  if (error == 0 && file->zeros == Zeros::LeftAsHoles && !data.empty() && AllZero(data)) {
    error = SkipZeros(*file, data.size());
    NoteWriteOutFailure(*file, error);
    file->failure_pending = false;
  } else if (error == 0) {
    error = file->buffer.Write(file->file.get(), data).error;
    NoteWriteOutFailure(*file, error);
    file->failure_pending = false;
  }
  if (error == 0) return want;
  if (Classify(error, Operation::Write).kind == ErrnoMeaning::Kind::DiskFull) {
    return std::uint16_t{0};
  }
  return ValueFailure<std::uint16_t>(error, Operation::Write, want);
}

}  // namespace

Result<std::uint16_t> Read(Handle handle, std::span<std::byte> buffer) {
  const std::span<std::byte> asked = buffer.first(std::min<std::size_t>(buffer.size(), 0xFFFF));
  const Result<std::uint16_t> result = ReadBuffered(handle, asked);
  Log(0x3F, handle, asked.size(), result);
  return result;
}

Result<std::uint16_t> Write(Handle handle, std::span<const std::byte> data) {
  const std::span<const std::byte> asked = data.first(std::min<std::size_t>(data.size(), 0xFFFF));
  const Result<std::uint16_t> result = WriteBuffered(handle, asked);
  Log(0x40, handle, asked.size(), result);
  return result;
}

DosError Close(Handle handle) {
  OpenFile* const file = Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  FlushKeepingError(*file);
  const bool settled = SettleLength(*file);
  const int settle_errno = errno;
  const int pending = TakePending(*file);
  const int fd = file->file.Release();
  handle_table[static_cast<std::size_t>(handle - kFirstFileHandle)].reset();
  // The descriptor is gone whatever close says; EINTR leaves nothing to report.
  const bool closed = close(fd) == 0 || errno == EINTR;
  const int close_errno = errno;
  if (pending != 0) return WriteOutFailure(pending);
  if (!closed) return HostError(close_errno, Operation::Close);
  if (!settled) return HostError(settle_errno, Operation::Write);
  return DosError::None;
}

// Only on a FAT volume. The FAT driver writes a file's own entry before the table that
// marks its clusters in use, so a cut between the two would leave an entry on free
// clusters. The file's data and then the whole volume go out first, in block order,
// with the table in front of every directory; the file's own sync then adds nothing
// but the device's flush.
bool SyncTableFirst(OpenFile& file) {
  const FileSystemFacts* const facts = FileSystemOf(file);
  if (facts == nullptr) return false;
  if (facts->commits != CommitOrder::TableFirst) return true;
  const int fd = file.file.get();
  return sync_file_range(fd, 0, 0,
                         SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                             SYNC_FILE_RANGE_WAIT_AFTER) == 0 &&
         syncfs(fd) == 0;
}

// The data, then the directory that holds the entry, so that a new or renamed entry
// is on the disk too. A file system that cannot sync a directory (EINVAL) has done all
// it can. A held directory is synced through its own handle; one looked up for the
// name alone (O_PATH) is opened for it.
DosError Commit(Handle handle) {
  OpenFile* const file = Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  // Renames waiting in a batch go out first, in their own order: this commit's writes
  // would otherwise carry some of theirs in an order of their own.
  if (const DosError batch = CommitWaitingRenames(); batch != DosError::None) return batch;
  FlushKeepingError(*file);
  file->failure_pending = false;
  if (file->failed_errno != 0) return WriteOutFailure(file->failed_errno);
  if (!SyncTableFirst(*file)) return HostError(errno, Operation::Commit);
  if (fsync(file->file.get()) != 0) return HostError(errno, Operation::Commit);
  if (fsync(file->directory->get()) == 0) return DosError::None;
  if (errno == EINVAL) return DosError::None;
  if (errno != EBADF) return HostError(errno, Operation::Commit);
  const UniqueFd directory(
      openat(file->directory->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory) return HostError(errno, Operation::Commit);
  if (fsync(directory.get()) != 0 && errno != EINVAL) return HostError(errno, Operation::Commit);
  return DosError::None;
}

DirectoryHold::DirectoryHold(const std::vector<std::string>& directories) {
  ForgetHeldDirectories();
  std::size_t next = 0;
  for (const std::string& directory : directories) {
    if (next == held_directories.size()) break;
    std::string parent;
    if (!directory.empty() && directory != ".") {
      Result<HostName> parsed = ParseDosName(directory);
      if (!parsed.ok()) continue;
      parent = JoinHostName(parsed.value());
    }
    // Readable, so that a commit can sync it through this very handle.
    auto fd = std::make_shared<UniqueFd>(
        OpenBeneath(AT_FDCWD, parent.empty() ? std::string(".") : parent, O_RDONLY | O_DIRECTORY));
    if (!*fd) continue;
    struct stat st{};
    if (fstat(fd->get(), &st) != 0) continue;
    const FileSystemFacts* const facts = dos::FileSystemOf(fd->get());
    if (facts == nullptr) continue;
    held_directories[next++] = HeldDirectory{std::move(parent), std::move(fd), st.st_dev,
                                             facts->fat_attributes == FatAttributes::Kept, facts};
  }
}

DirectoryHold::~DirectoryHold() { ForgetHeldDirectories(); }

int HeldDirectoryFd(std::string_view parent) {
  const HeldDirectory* const held = FindHeld(parent == "." ? std::string_view() : parent);
  return held != nullptr ? held->fd->get() : -1;
}

DirectoryFor::DirectoryFor(std::string_view parent, int flags) : fd_(HeldDirectoryFd(parent)) {
  if (fd_ >= 0) return;
  opened_ = UniqueFd(OpenBeneath(AT_FDCWD, parent.empty() ? std::string(".") : std::string(parent), flags));
  fd_ = opened_.get();
}

void ForgetHeldDirectories() {
  for (HeldDirectory& held : held_directories) held = HeldDirectory{};
}

void PrepareForChildProgram() {
  (void)CommitWaitingRenames();
  for (std::optional<OpenFile>& file : handle_table) {
    if (file) FlushKeepingError(*file);
  }
  ForgetHeldDirectories();
}

void SetServiceLog(std::vector<ServiceCall>* log) { service_log = log; }

DosError Delete(std::string_view name) {
  const Located at = Locate(name);
  if (at.ignored || at.error != DosError::None) return at.error;
  struct stat st{};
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
  if (from.ignored || from.error != DosError::None) return from.error;
  const Located to = Locate(new_name);
  if (to.ignored || to.error != DosError::None) return to.error;
  struct stat st{};
  if (!StatEntry(from, st)) return HostError(errno, Operation::Rename);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return DosError::AccessDenied;
  // A held directory could be the one renamed, or lie beneath it.
  if (S_ISDIR(st.st_mode)) ForgetHeldDirectories();
  if (renameat2(from.fd(), from.name.last.c_str(), to.fd(),
                to.name.last.c_str(), RENAME_NOREPLACE) == 0) {
    return DosError::None;
  }
  if (errno != EINVAL) return HostError(errno, Operation::Rename);
  // Some file systems (FUSE ones, exFAT among them) know no RENAME_NOREPLACE. There the
  // new name is checked to be free just before a plain rename; only another process
  // creating that very name in between could be replaced.
  struct stat target{};
  if (fstatat(to.fd(), to.name.last.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) {
    return DosError::AccessDenied;
  }
  if (errno != ENOENT) return HostError(errno, Operation::Rename);
  if (renameat(from.fd(), from.name.last.c_str(), to.fd(),
               to.name.last.c_str()) != 0) {
    return HostError(errno, Operation::Rename);
  }
  return DosError::None;
}

DosError MakeDirectory(std::string_view name) {
  const Located at = Locate(name);
  if (at.ignored || at.error != DosError::None) return at.error;
  if (mkdirat(at.fd(), at.name.last.c_str(), 0777) != 0) {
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
  ForgetHeldDirectories();
  if (unlinkat(at.fd(), at.name.last.c_str(), AT_REMOVEDIR) != 0) {
    return HostError(errno, Operation::RemoveDirectory);
  }
  return DosError::None;
}

Result<PackedDateTime> GetFileDateTime(Handle handle) {
  OpenFile* const file = Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  FlushKeepingError(*file);
  struct stat st{};
  if (file->at_open) {
    st = *file->at_open;
  } else if (fstat(file->file.get(), &st) != 0) {
    return ValueFailure<PackedDateTime>(errno, Operation::DateTime, PackedDateTime{});
  }
  const PackedDateTime packed = PackHostTime(static_cast<std::int64_t>(st.st_mtim.tv_sec));
  last_stamp = {packed, st.st_mtim, true};
  return packed;
}

// Sets the modification time on the open handle; it survives the close. The writes
// gathered go out first, so that none lands after the date; a failure there waits for
// the handle's next write, commit or close.
DosError SetFileDateTime(Handle handle, PackedDateTime stamp) {
  OpenFile* const file = Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  FlushKeepingError(*file);
  struct timespec when {};
  if (last_stamp.valid && last_stamp.packed.date == stamp.date && last_stamp.packed.time == stamp.time) {
    when = last_stamp.exact;
  } else {
    std::int64_t seconds = 0;
    if (!HostTimeOf(stamp, seconds)) return DosError::AccessDenied;
    when = {static_cast<time_t>(seconds), 0};
  }
  if (!SettleLength(*file)) return HostError(errno, Operation::Write);
  // On FUSE the access time is passed as it stands rather than as UTIME_OMIT: the
  // exFAT FUSE driver ignores a time set with either half omitted.
  struct timespec access_time {0, UTIME_OMIT};
  const FileSystemFacts* const facts = FileSystemOf(*file);
  if (facts == nullptr || facts->times == TimeSetting::BothGiven) {
    struct stat st{};
    if (fstat(file->file.get(), &st) != 0) return HostError(errno, Operation::DateTime);
    access_time = st.st_atim;
  }
  const struct timespec times[2] = {access_time, when};
  if (futimens(file->file.get(), times) != 0) return HostError(errno, Operation::DateTime);
  return DosError::None;
}

// On a FAT volume the real attribute byte is read; elsewhere it is made from the mode.
Result<std::uint8_t> GetAttributes(std::string_view name, AttributeBits wanted) {
  const Located at = Locate(name);
  if (at.ignored) return std::uint8_t{0};
  if (at.error != DosError::None) return at.error;
  struct stat st{};
  if (!StatEntry(at, st)) return ValueFailure<std::uint8_t>(errno, Operation::Attributes, 0);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return DosError::AccessDenied;

  // An entry of a held directory on a volume without FAT attributes costs no open.
  const bool none_to_read =
      wanted == AttributeBits::DirectoryAndReadOnly ||
      (at.held != nullptr && !at.held->fat_attributes && at.held->device == st.st_dev);
  const UniqueFd fd(none_to_read ? -1
                                 : OpenBeneath(at.fd(), at.name.last, O_RDONLY | O_NONBLOCK | O_NOCTTY));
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
  if (at.error != DosError::None || at.ignored) {
    return at.error != DosError::None ? at.error : DosError::FileNotFound;
  }
  struct stat st{};
  if (!StatEntry(at, st)) {
    const DosError error = HostError(errno, Operation::Attributes);
    return error != DosError::None ? error : DosError::AccessDenied;
  }
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

Result<std::uint64_t> GetFileSize(std::string_view name) {
  const Located at = Locate(name);
  if (at.ignored) return std::uint64_t{0};
  if (at.error != DosError::None) return at.error;
  struct stat st{};
  if (!StatEntry(at, st)) return ValueFailure<std::uint64_t>(errno, Operation::Attributes, 0);
  if (!S_ISREG(st.st_mode)) return DosError::FileNotFound;
  return static_cast<std::uint64_t>(st.st_size);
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
