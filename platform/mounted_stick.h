#pragma once
// A mounted stick as a whole: which mount and device serve a folder, which processes
// hold the mount, and the system's own unmount and mount (for root, where no desktop
// service does it).
#include <string>
#include <vector>

#include "core/expected.h"
#include "platform/mount_table.h"

namespace kovalin::dos {

// Why a step on a stick failed, in the system's words.
struct StickError {
  std::string reason;
  int host_errno = 0;
};
template <class T>
using StickResult = Expected<T, StickError>;

// A folder on a mounted volume: the mount that serves it and the folder's path inside
// the volume ("/" for its top, "/Music/Album").
struct MountedFolder {
  MountEntry mount;
  std::string folder;
};

// The mount that serves `path` (a folder), matched by its device number, the innermost
// mount of the device whose point holds the path.
StickResult<MountedFolder> MountedFolderOf(const std::string& path);

// Pure: the folder inside the volume of `real_path` (a canonical path below or at
// `mount_point`), with the mount's `root` in front; empty when the path is not there.
std::string FolderInside(const std::string& real_path, const std::string& mount_point,
                         const std::string& root);

// A process that keeps the volume busy, and how.
struct Holder {
  int pid = 0;
  std::string name;  // /proc/PID/comm
  std::string how;   // "its current folder", "an open file", "a mapped file", ...
};

// Every process but this one whose current or root folder, open files or mapped files
// lie on the device `major:minor`, as far as /proc lets this user see.
std::vector<Holder> ProcessesHolding(unsigned major, unsigned minor);

// What mount(2) is given to mount the volume again as `mount` has it.
struct MountRequest {
  unsigned long flags = 0;
  std::string data;  // the file system's own options
};
// Pure: the mount's own options and the superblock's, split into flags and data.
MountRequest MountRequestOf(const MountEntry& mount);

// umount(2) of the mount point; the errno's words on failure (EBUSY: in use).
StickResult<std::monostate> UnmountFileSystem(const std::string& mount_point);

// mount(2) of `mount.source` on `mount.mount_point` with its type and options again; the
// mount point is made again where the desktop's service removed it meanwhile.
StickResult<std::monostate> MountFileSystem(const MountEntry& mount);

}  // namespace kovalin::dos

namespace kovalin::dos {

// Writes what the mounted file system at `mount_point` holds in memory to its device
// (syncfs), so that a look at the device sees what the mount shows.
StickResult<std::monostate> SyncFileSystem(const std::string& mount_point);

}  // namespace kovalin::dos
