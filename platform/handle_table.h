#pragma once
// The file services' handle table: what each open handle holds, how a handle is handed
// out and found, and the rules of its buffered writes (a failure waits on the handle
// until a call reports it; a copy's blocks of zeros stay holes). For the file services
// only.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/disk_buffer.h"
#include "platform/file_systems.h"
#include "platform/files.h"
#include "platform/host_path.h"

namespace kovalin::dos::handles {

using SharedFd = std::shared_ptr<const UniqueFd>;

// What the host file was opened for: a write through a read-only handle is refused at
// once, as the host refuses it, not when the buffer would go out.
enum class Access : std::uint8_t { Read, ReadWrite };

// What a copy's handle does with a block of zeros: a sparse source's holes stay holes.
enum class Zeros : std::uint8_t { Written, LeftAsHoles };

// One open handle.
struct Slot {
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

// The open handle, or nullptr for one that is not open.
Slot* Lookup(Handle handle);
// The lowest free handle, as DOS gives it: 4 (too many open files) when none is free.
// `file_system`, where known, spares the handle its own statfs.
Result<Handle> Allocate(UniqueFd file, Access access, SharedFd directory,
                        const FileSystemFacts* file_system = nullptr);
// Frees the handle's slot (its descriptor is closed unless released first).
void Free(Handle handle);
// Every open handle's gathered writes go out; a failure waits on its handle.
void FlushAll();

// The handle's file system; nullptr with errno set when it cannot be asked.
const FileSystemFacts* VolumeOf(Slot& file);
bool KeepsPosixAccess(Slot& file);

// Pure: a block of nothing but zeros.
bool AllZero(std::span<const std::byte> data);
// A block of zeros on a handle that leaves holes: what the buffer gathered goes out,
// then the position moves on and nothing is written. Returns 0 or the errno.
int SkipZeros(Slot& file, std::size_t count);
// After the buffer is flushed, before such a handle's time stamp is set and before it
// closes: the file ends where the last block ended, hole or not. Only a file that ends
// in a hole is extended, so a stamp set before the close stays.
bool SettleLength(const Slot& file);

// A write-out failure as the commit or close that reports it: a full disk is 39 there,
// having no byte count to fall short in.
DosError WriteOutFailure(int host_errno);
// Keeps the first write-out failure on the handle, pending.
void NoteWriteOutFailure(Slot& file, int host_errno);
// Writes out what the handle gathered; a failure waits on the handle to be reported.
void FlushKeepingError(Slot& file);
// The pending write-out failure, now reported (0: none).
int TakePending(Slot& file);

}  // namespace kovalin::dos::handles
