// An entry's state from statx and fstat (device, inode, size, times, owner, links), by
// name and by handle; the delete of a file only while it is the one copied; a folder's sharing.
#include "platform/file_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/dos_names.h"
#include "platform/handle_table.h"
#include "platform/held_directories.h"
#include "platform/host_access.h"
#include "platform/host_errors.h"
#include "platform/host_path.h"
#include "platform/name_lookup.h"

namespace kovalin::dos {
namespace {

// The seconds are widened before the multiplication, so the product is formed in 64 bits. The
// nanosecond part counts forward even before 1970: -1 s with 500000000 ns gives -500000000.
std::int64_t Nanoseconds(const struct statx_timestamp& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Splits the name into parent and last part, opens the parent and asks statx for the last part
// beneath it. For "" and "." both parts stay ".", so the current directory itself is examined.
Result<struct statx> StatName(std::string_view name) {
  std::string parent = ".";
  std::string last = ".";
  if (!name.empty() && name != ".") {
    Result<HostName> parsed = ParseDosName(name);
    KOVALIN_TRY(parsed);
    if (!parsed.value().parent.empty()) parent = parsed.value().parent;
    last = parsed.value().last;
  }
  // O_PATH is enough here, as the descriptor only anchors the lookup: a directory that may be
  // searched but not read still works.
  const DirectoryFor directory(parent, O_PATH | O_DIRECTORY);
  if (!directory) return Classify(errno, Operation::Resolve).error;
  struct statx st {};
  // The mask is only a request. The kernel notes in stx_mask what it filled in, so callers test
  // the bit before they use the creation time or the mount.
  if (statx(directory.get(), last.c_str(), AT_SYMLINK_NOFOLLOW,
            STATX_BASIC_STATS | STATX_BTIME | STATX_MNT_ID, &st) != 0) {
    return Classify(errno, Operation::Attributes).error;
  }
  return st;
}

// The device as statx tells it, so that a handle's state and a name's compare.
std::uint64_t DeviceOf(dev_t device) {
  // Major 8, minor 1 gives 0x800000001. GetFileState packs its two halves the same way; change
  // both together, or no handle's state would match a name's.
  return (static_cast<std::uint64_t>(major(device)) << 32) | minor(device);
}

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The creation time, mount, mount root and link fields keep their defaults, as struct stat does
// not tell them. Comparing such a state with one from GetFileState by == can therefore fail for
// the same file.
FileState StateOf(const struct stat& s) {
  FileState state;
  state.device = DeviceOf(s.st_dev);
  state.inode = s.st_ino;
  state.size = static_cast<std::int64_t>(s.st_size);
  state.modified_ns = Nanoseconds(s.st_mtim);
  state.changed_ns = Nanoseconds(s.st_ctim);
  state.owned_by_us = s.st_uid == host_access::EffectiveUser();
  state.links = static_cast<std::uint32_t>(s.st_nlink);
  state.regular = S_ISREG(s.st_mode);
  return state;
}

}  // namespace

Result<FileState> GetHandleState(Handle handle, StateAt when) {
  handles::Slot* const file = handles::Lookup(handle);
  if (file == nullptr) return DosError::InvalidHandle;
  if (when == StateAt::Open) {
    if (!file->at_open) return DosError::InvalidHandle;  // only a read handle keeps it
    return StateOf(*file->at_open);
  }
  struct stat st {};
  if (fstat(file->file.get(), &st) != 0) return Classify(errno, Operation::Attributes).error;
  return StateOf(st);
}

Result<FileState> GetFileState(std::string_view name) {
  const Result<struct statx> st = StatName(name);
  KOVALIN_TRY(st);
  const struct statx& s = st.value();
  FileState state;
  state.device = (static_cast<std::uint64_t>(s.stx_dev_major) << 32) | s.stx_dev_minor;
  state.inode = s.stx_ino;
  state.size = static_cast<std::int64_t>(s.stx_size);
  state.modified_ns = Nanoseconds(s.stx_mtime);
  state.changed_ns = Nanoseconds(s.stx_ctime);
  state.born_ns = (s.stx_mask & STATX_BTIME) != 0 ? Nanoseconds(s.stx_btime) : 0;
  state.owned_by_us = s.stx_uid == host_access::EffectiveUser();
  state.mount = (s.stx_mask & STATX_MNT_ID) != 0 ? s.stx_mnt_id : 0;
  // The first mask says whether the attribute is reported at all, so false means either "not a
  // mount root" or "not told".
  state.mount_root = (s.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                     (s.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  state.links = s.stx_nlink;
  state.regular = S_ISREG(s.stx_mode);
  state.link = S_ISLNK(s.stx_mode);
  return state;
}

Result<std::uint64_t> AllocatedBytes(std::string_view name) {
  const Result<struct statx> st = StatName(name);
  KOVALIN_TRY(st);
  constexpr std::uint64_t kBlockBytes = 512;  // stx_blocks counts 512-byte units
  // A sparse file of 1000000 bytes with 8 blocks gives 4096.
  return static_cast<std::uint64_t>(st.value().stx_blocks) * kBlockBytes;
}

bool SameFileUnwritten(const FileState& then, const FileState& now) {
  return then.device == now.device && then.inode == now.inode && then.size == now.size &&
         then.modified_ns == now.modified_ns;
}

bool SameFileOverTime(const FileState& then, const FileState& now, InodeNumbers numbers) {
  if (then.device != now.device) return false;
  if (numbers == InodeNumbers::Kept) return then.inode == now.inode;
  // Where no creation time is told, both sides hold 0 and compare equal, so size and modification
  // time decide.
  return then.size == now.size && then.modified_ns == now.modified_ns &&
         then.born_ns == now.born_ns;
}

Result<Deletion> DeleteIfUnwritten(std::string_view name, const FileState& taken, Handle held) {
  OpenedHandle holding(held);
  const Located at = Locate(name);
  if (at.failed()) return at.FailureAs(Deletion::Different);
  struct stat st {};
  if (!StatEntry(at, st)) return ValueFailure(errno, Operation::Delete, Deletion::Different);
  // Compared before the type and read-only checks, so a replaced file that is also read-only gives
  // Different, not AccessDenied.
  if (!SameFileUnwritten(taken, StateOf(st))) return Deletion::Different;
  // Only regular files; a read-only one stays, as on DOS, even for root.
  if (!S_ISREG(st.st_mode) || IsReadOnly(st)) return DosError::AccessDenied;
  // Looked at: now the handle goes, so that the delete is not put off by it.
  holding.CloseUnasked();
  // Uses the directory descriptor of the look above, so renaming a parent directory in between
  // does not lead the delete elsewhere.
  if (unlinkat(at.fd(), at.name.last.c_str(), 0) != 0) {
    return ValueFailure(errno, Operation::Delete, Deletion::Different);
  }
  return Deletion::Deleted;
}

Result<Sharing> GetSharing(std::string_view directory) {
  const Result<struct statx> st = StatName(directory);
  KOVALIN_TRY(st);
  const mode_t mode = st.value().stx_mode;
  // One of the three bits is enough: 0775 and 01777 are Shared, 0755 is Private. A symbolic link
  // is judged by its own mode, not its target's.
  return (mode & (S_ISVTX | S_IWGRP | S_IWOTH)) != 0 ? Sharing::Shared : Sharing::Private;
}

// umask can only be read by setting it, hence two calls: the first fetches the old mask, the
// second adds its bits back. An old 022 ends as 077, an old 0177 stays 0177.
PrivateCreation::PrivateCreation() : previous_(umask(077)) { umask(previous_ | 077); }

// The mask belongs to the whole process, so nested objects must end in reverse order, or a stale
// mask is put back.
PrivateCreation::~PrivateCreation() { umask(previous_); }

}  // namespace kovalin::dos
