#pragma once
// What the host knows of an entry beyond its DOS attributes: enough to tell that a
// file changed while it was copied, and whose it is in a folder that others share.
#include <cstdint>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/file_systems.h"
#include "platform/files.h"
#include "platform/result.h"

namespace kovalin::dos {

struct FileState {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;  // the status change time
  std::int64_t born_ns = 0;     // the creation time where the file system keeps one, else 0
  bool owned_by_us = false;     // owned by the user this process runs as
  std::uint64_t mount = 0;      // the mount it is reached through (0 where not told)
  bool mount_root = false;      // another volume (or a bind mount) is mounted on it
  std::uint32_t links = 0;      // hard links
  bool regular = false;         // a regular file (not a directory, link, FIFO, device)
  bool link = false;            // a symbolic link (never followed)
  bool operator==(const FileState&) const = default;
};

// The entry of that name (a DOS name beneath the current directory; "" for the current
// directory itself), not followed through a symbolic link.
Result<FileState> GetFileState(DosName name);

// The bytes the volume holds for the entry of that name (its blocks; a sparse file's
// holes take none), as a copy that keeps the holes needs them.
Result<std::uint64_t> AllocatedBytes(DosName name);

// The file an open handle reaches, whatever its name has become since: as it was when
// a read handle opened (only those keep that status; see Open), or as it is now. The
// state of a file that is written while it is open changes with every write; one that
// another file replaced by name does not. The mount is not told (0) and no creation
// time either.
enum class StateAt { Open, Now };
Result<FileState> GetHandleState(Handle handle, StateAt when);

// Pure: whether `now` is the file `then` was taken of, not written since: the same file
// (device and inode), size and modification time. The status change time is left out,
// as a rename moves it.
bool SameFileUnwritten(const FileState& then, const FileState& now);

// Pure: whether `now` may be the file `then` was taken of, where no handle held it in
// between. The same inode number shows it where the volume keeps numbers; where it
// hands them out again (`numbers`) a file read back in has a new one, and what its
// entry keeps tells instead: the same size, modification and creation times. Either
// way on the same device. Callers that delete what passes check its bytes too.
bool SameFileOverTime(const FileState& then, const FileState& now, InodeNumbers numbers);

// 41h for a file a state was taken of: the name is deleted only while it shows that
// very file, not written since (SameFileUnwritten), as a regular file that is not
// read-only; one look at the name, then the delete. Different when the name shows
// another file (or one written since): nothing is deleted then.
// `held`, where given, is a read handle on the file the state was taken of, kept open
// so far so that its inode number held (the FAT and exFAT drivers give a file read
// back into the cache a new one). It is closed after the look, before the delete, and
// on every other way out: a FUSE volume puts off the delete of an open file until its
// last close, and may do so after this call returns.
enum class Deletion { Deleted, Different };
Result<Deletion> DeleteIfUnwritten(DosName name, const FileState& taken, Handle held = kNoHandle);

// A directory that users other than its owner may write into: sticky, or writable by
// its group or by everyone. There a run treats what others own as theirs.
enum class Sharing { Private, Shared };
Result<Sharing> GetSharing(DosName directory);

// While one lives, whatever this process and its children create is private to the
// user (umask 077): the holding directory is made with mode 0700.
class PrivateCreation {
 public:
  PrivateCreation();
  ~PrivateCreation();
  PrivateCreation(const PrivateCreation&) = delete;
  PrivateCreation& operator=(const PrivateCreation&) = delete;

 private:
  unsigned previous_;
};

}  // namespace kovalin::dos
