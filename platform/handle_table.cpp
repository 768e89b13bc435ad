// The handle table's slots: allocated, looked up and freed, the volume of each, and the
// flush of every buffered write.
#include "platform/handle_table.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "platform/host_errors.h"

namespace kovalin::dos::handles {
namespace {

// DOS hands out 0 to 4 for its standard devices; files start at 5.
constexpr Handle kFirstFileHandle = 5;
constexpr std::size_t kHandleSlots = 100;

std::array<std::optional<Slot>, kHandleSlots> handle_table;

// Handle 5 maps to slot 0 and 104 to slot 99; 105 gives nullptr. The slot returned may be empty,
// so callers test it too.
std::optional<Slot>* SlotOf(Handle handle) {
  if (handle < kFirstFileHandle) return nullptr;
  const auto slot = static_cast<std::size_t>(handle - kFirstFileHandle);
  if (slot >= handle_table.size()) return nullptr;
  return &handle_table[slot];
}

}  // namespace

Slot* Lookup(Handle handle) {
  std::optional<Slot>* const slot = SlotOf(handle);
  return slot != nullptr && *slot ? &**slot : nullptr;
}

Result<Handle> Allocate(UniqueFd file, Access access, SharedFd directory,
                        const FileSystemFacts* file_system) {
  for (std::size_t slot = 0; slot < handle_table.size(); ++slot) {
    if (!handle_table[slot]) {
      // A fresh Slot starts with default fields, so no failure, volume or zeros setting of an
      // earlier handle carries over.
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

void Free(Handle handle) {
  // A handle out of range or already free is passed over.
  if (std::optional<Slot>* const slot = SlotOf(handle)) slot->reset();
}

void FlushAll() {
  for (std::optional<Slot>& file : handle_table) {
    if (file) FlushKeepingError(*file);
  }
}

const FileSystemFacts* VolumeOf(Slot& file) {
  // A failed query leaves nullptr stored, so the next call asks again.
  if (file.file_system == nullptr) file.file_system = FileSystemOf(file.file.get());
  return file.file_system;
}

bool KeepsPosixAccess(Slot& file) {
  const FileSystemFacts* const facts = VolumeOf(file);
  // A volume that cannot be asked counts as not keeping POSIX access.
  return facts != nullptr && facts->access == PosixAccess::Kept;
}

bool AllZero(std::span<const std::byte> data) {
  // An empty block counts as all zeros.
  return std::all_of(data.begin(), data.end(), [](std::byte b) { return b == std::byte{0}; });
}

int SkipZeros(Slot& file, std::size_t count) {
  // The seek is relative to the host position, so the gathered bytes must be settled first.
  if (const int e = file.buffer.Settle(file.file.get()); e != 0) return e;
  // Seeking past the end does not lengthen the file; SettleLength does that for a hole at the end.
  return lseek(file.file.get(), static_cast<off_t>(count), SEEK_CUR) >= 0 ? 0 : errno;
}

bool SettleLength(const Slot& file) {
  if (file.zeros != Zeros::LeftAsHoles) return true;
  const off_t end = lseek(file.file.get(), 0, SEEK_CUR);
  struct stat st {};
  if (end < 0 || fstat(file.file.get(), &st) != 0) return false;
  // With 4096 bytes written and 4096 skipped, the position is 8192 and the size 4096, so the file
  // is extended to 8192. A file already that long is left alone.
  return end <= st.st_size || ftruncate(file.file.get(), end) == 0;
}

DosError WriteOutFailure(int host_errno) {
  // ENOSPC, EDQUOT and EFBIG come here; HostError would turn them into AccessDenied.
  if (Classify(host_errno, Operation::Write).kind == ErrnoMeaning::Kind::DiskFull) {
    return DosError::InsufficientDiskSpace;
  }
  return HostError(host_errno, Operation::Write);
}

void NoteWriteOutFailure(Slot& file, int host_errno) {
  // The first errno stays even after it was reported, so a later failure neither replaces it nor
  // becomes pending again.
  if (host_errno == 0 || file.failed_errno != 0) return;
  file.failed_errno = host_errno;
  file.failure_pending = true;
}

void FlushKeepingError(Slot& file) {
  NoteWriteOutFailure(file, file.buffer.Flush(file.file.get()));
}

int TakePending(Slot& file) {
  // Only the pending flag is cleared: a second call returns 0 while failed_errno still marks the
  // handle.
  return std::exchange(file.failure_pending, false) ? file.failed_errno : 0;
}

}  // namespace kovalin::dos::handles
