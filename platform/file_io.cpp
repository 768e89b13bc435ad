// The file services on an open handle: read, write, close, commit, and the file's date
// and time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/dos_time.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/held_directories.h"
#include "platform/name_lookup.h"
#include "platform/volume_commit.h"

namespace kovalin::dos {
namespace {

// The stamp that the last date-and-time get returned, with the file's own time behind
// it: setting that stamp again sets that time, so a copy keeps what DOS cannot say.
struct KeptStamp {
  PackedDateTime packed;
  struct timespec exact {};
  bool valid = false;
};
KeptStamp last_stamp;

std::vector<ServiceCall>* service_log = nullptr;

void Log(std::uint8_t function, Handle handle, std::size_t asked,
         const Result<std::uint16_t>& result) {
  if (service_log == nullptr) return;
  const std::uint16_t moved = result.ok() ? result.value() : std::uint16_t{0};
  service_log->push_back({function, handle, static_cast<std::uint16_t>(asked), moved});
}

// Served from the handle's read-ahead. A count short of what was asked means the end
// of the file: the buffer stops short only where the host has no more bytes.
Result<std::uint16_t> ReadBuffered(Handle handle, std::span<std::byte> buffer) {
  handles::Slot* const file = handles::Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  const HostTransfer got = file->buffer.Read(file->file.get(), buffer);
  if (got.error != 0) return ValueFailure<std::uint16_t>(got.error, Operation::Read, 0);
  return static_cast<std::uint16_t>(got.bytes);
}

// Gathered in the handle's buffer. A full disk is not an error: the count falls short
// (0: the bytes gathered before could not be written either), which is how DOS reports
// it.
Result<std::uint16_t> WriteBuffered(Handle handle, std::span<const std::byte> data) {
  handles::Slot* const file = handles::Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  const auto want = static_cast<std::uint16_t>(data.size());
  int error = file->access == handles::Access::Read ? EBADF : file->failed_errno;
  file->failure_pending = false;  // reported here
  if (error == 0 && file->zeros == handles::Zeros::LeftAsHoles && !data.empty() &&
      handles::AllZero(data)) {
    error = handles::SkipZeros(*file, data.size());
    handles::NoteWriteOutFailure(*file, error);
    file->failure_pending = false;
  } else if (error == 0) {
    error = file->buffer.Write(file->file.get(), data).error;
    handles::NoteWriteOutFailure(*file, error);
    file->failure_pending = false;
  }
  if (error == 0) return want;
  if (Classify(error, Operation::Write).kind == ErrnoMeaning::Kind::DiskFull) {
    return std::uint16_t{0};
  }
  return ValueFailure<std::uint16_t>(error, Operation::Write, want);
}

// Only on a FAT volume. The FAT driver writes a file's own entry before the table that
// marks its clusters in use, so a cut between the two would leave an entry on free
// clusters. The file's data and then the whole volume go out first, in block order,
// with the table in front of every directory; the file's own sync then adds nothing
// but the device's flush.
bool SyncTableFirst(handles::Slot& file) {
  const FileSystemFacts* const facts = handles::VolumeOf(file);
  if (facts == nullptr) return false;
  if (facts->commits != CommitOrder::TableFirst) return true;
  const int fd = file.file.get();
  return sync_file_range(fd, 0, 0,
                         SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                             SYNC_FILE_RANGE_WAIT_AFTER) == 0 &&
         syncfs(fd) == 0;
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
  handles::Slot* const file = handles::Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  handles::FlushKeepingError(*file);
  const bool settled = handles::SettleLength(*file);
  const int settle_errno = errno;
  const int pending = handles::TakePending(*file);
  const int fd = file->file.Release();
  handles::Free(handle);
  // The descriptor is gone whatever close says; EINTR leaves nothing to report.
  const bool closed = close(fd) == 0 || errno == EINTR;
  const int close_errno = errno;
  if (pending != 0) return handles::WriteOutFailure(pending);
  if (!closed) return HostError(close_errno, Operation::Close);
  if (!settled) return HostError(settle_errno, Operation::Write);
  return DosError::None;
}

// The data, then the directory that holds the entry, so that a new or renamed entry
// is on the disk too. A file system that cannot sync a directory (EINVAL) has done all
// it can. A held directory is synced through its own handle; one looked up for the
// name alone (O_PATH) is opened for it.
DosError Commit(Handle handle) {
  handles::Slot* const file = handles::Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  // Renames waiting in a batch go out first, in their own order: this commit's writes
  // would otherwise carry some of theirs in an order of their own.
  if (const DosError batch = CommitWaitingRenames(); batch != DosError::None) return batch;
  handles::FlushKeepingError(*file);
  file->failure_pending = false;
  if (file->failed_errno != 0) return handles::WriteOutFailure(file->failed_errno);
  if (!SyncTableFirst(*file)) return HostError(errno, Operation::Commit);
  if (fsync(file->file.get()) != 0) return HostError(errno, Operation::Commit);
  if (fsync(file->directory->get()) == 0) return DosError::None;
  if (errno == EINVAL) return DosError::None;
  if (errno != EBADF) return HostError(errno, Operation::Commit);
  const UniqueFd directory(openat(file->directory->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory) return HostError(errno, Operation::Commit);
  if (fsync(directory.get()) != 0 && errno != EINVAL) return HostError(errno, Operation::Commit);
  return DosError::None;
}

void PrepareForChildProgram() {
  CommitWaitingRenamesForLater();
  handles::FlushAll();
  ForgetHeldDirectories();
}

void SetServiceLog(std::vector<ServiceCall>* log) { service_log = log; }

Result<PackedDateTime> GetFileDateTime(Handle handle) {
  handles::Slot* const file = handles::Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  handles::FlushKeepingError(*file);
  struct stat st {};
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
namespace {

// The modification time of an open file set to `when`, its access time kept.
DosError SetModified(handles::Slot* file, struct timespec when) {
  if (!handles::SettleLength(*file)) return HostError(errno, Operation::Write);
  // On FUSE the access time is passed as it stands rather than as UTIME_OMIT: the
  // exFAT FUSE driver ignores a time set with either half omitted.
  struct timespec access_time {
    0, UTIME_OMIT
  };
  const FileSystemFacts* const facts = handles::VolumeOf(*file);
  if (facts == nullptr || facts->times == TimeSetting::BothGiven) {
    struct stat st {};
    if (fstat(file->file.get(), &st) != 0) return HostError(errno, Operation::DateTime);
    access_time = st.st_atim;
  }
  const struct timespec times[2] = {access_time, when};
  if (futimens(file->file.get(), times) != 0) return HostError(errno, Operation::DateTime);
  return DosError::None;
}

}  // namespace

DosError SetFileDateTime(Handle handle, PackedDateTime stamp) {
  handles::Slot* const file = handles::Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  handles::FlushKeepingError(*file);
  struct timespec when {};
  if (last_stamp.valid && last_stamp.packed.date == stamp.date &&
      last_stamp.packed.time == stamp.time) {
    when = last_stamp.exact;
  } else {
    std::int64_t seconds = 0;
    if (!HostTimeOf(stamp, seconds)) return DosError::AccessDenied;
    when = {static_cast<time_t>(seconds), 0};
  }
  return SetModified(file, when);
}

DosError SetModificationTime(Handle handle, std::int64_t seconds) {
  handles::Slot* const file = handles::Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  handles::FlushKeepingError(*file);
  return SetModified(file, {static_cast<time_t>(seconds), 0});
}

std::int64_t CurrentTime() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace kovalin::dos
