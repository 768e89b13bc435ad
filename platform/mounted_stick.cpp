// The stick behind a folder: its mount and device, the processes that hold it, and the
// system's own unmount and mount of it.
#include "platform/mounted_stick.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace kovalin::dos {
namespace {

StickError ErrorOf(int host_errno) { return {std::strerror(host_errno), host_errno}; }

// The character after `top` must be a slash, so that "/media/stick2" does not count as below
// "/media/stick". The root is handled apart because it already ends in its slash.
bool Below(const std::string& path, const std::string& top) {
  if (top == "/") return path.starts_with('/');
  return path == top || (path.starts_with(top) && path[top.size()] == '/');
}

// stat follows the /proc link to the file it stands for. A link that cannot be followed, because
// the process has ended or belongs to another user, counts as not on the device.
bool OnDevice(const std::filesystem::path& link, dev_t device) {
  struct stat st {};
  return stat(link.c_str(), &st) == 0 && st.st_dev == device;
}

// Whether a line of /proc/PID/maps names a file of the device ("7f.. r--p 0 fe:01 1234 /x").
bool MapsFileOn(const std::string& line, unsigned major, unsigned minor) {
  std::istringstream fields(line);
  std::string range, perms, offset, device;
  unsigned long long inode = 0;
  // Inode 0 marks a mapping with no file behind it, such as the heap or the stack.
  if (!(fields >> range >> perms >> offset >> device >> inode) || inode == 0) return false;
  unsigned maj = 0, min = 0;
  // maps writes device numbers in hexadecimal, mountinfo in decimal: "fe:01" here is 254:1 there.
  return std::sscanf(device.c_str(), "%x:%x", &maj, &min) == 2 && maj == major && min == minor;
}

// The first hold found is the answer, and the checks run from single links to the longer lists.
// Mapped files are looked at as well because a mapping outlives the descriptor it was made from.
std::optional<std::string> HowHeld(const std::filesystem::path& process, dev_t device,
                                   unsigned major, unsigned minor) {
  if (OnDevice(process / "cwd", device)) return "its current folder";
  if (OnDevice(process / "root", device)) return "its root folder";
  std::error_code error;
  // With `error` given, a folder that cannot be opened yields an empty loop instead of an
  // exception, and the search goes on to the maps.
  for (const auto& fd : std::filesystem::directory_iterator(process / "fd", error)) {
    if (OnDevice(fd.path(), device)) return "an open file";
  }
  std::ifstream maps(process / "maps");
  for (std::string line; std::getline(maps, line);) {
    if (MapsFileOn(line, major, minor)) return "a mapped file";
  }
  return std::nullopt;
}

// Splits "a,b,c", dropping what `take` takes.
template <class Take>
std::string Remaining(const std::string& options, Take take) {
  std::string kept;
  for (const std::string_view option : SplitAt(options, ',')) {
    // `take` may have side effects: MountRequestOf sets flags in it. It is called once for each
    // option that is not empty, in order.
    if (option.empty() || take(option)) continue;
    if (!kept.empty()) kept += ',';
    kept += option;
  }
  return kept;
}

}  // namespace

std::string FolderInside(const std::string& real_path, const std::string& mount_point,
                         const std::string& root) {
  if (!Below(real_path, mount_point)) return "";
  // For a mount at "/" the whole path is kept, as its first slash is the mount point itself.
  // Otherwise "/media/s/Music" under "/media/s" leaves "/Music", and a root of "/sub" makes that
  // "/sub/Music". At the mount point itself nothing is left, and the answer becomes "/", since an
  // empty one means not there.
  const std::string_view rest =
      std::string_view(real_path).substr(mount_point == "/" ? 0 : mount_point.size());
  std::string folder;
  if (root != "/") folder.append(root);
  folder.append(rest);
  return folder.empty() ? std::string(1, '/') : folder;
}

StickResult<MountedFolder> MountedFolderOf(const std::string& path) {
  std::error_code error;
  // Links and ".." are resolved first, because FolderInside compares the path with the mount
  // points as plain text.
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  if (error) return StickError{error.message(), error.value()};
  struct stat st {};
  if (stat(real.c_str(), &st) != 0) return ErrorOf(errno);
  if (!S_ISDIR(st.st_mode)) return ErrorOf(ENOTDIR);
  const Result<std::vector<MountEntry>> mounts = MountTable();
  if (!mounts.ok()) return StickError{"the mount table cannot be read", 0};
  std::optional<MountedFolder> found;
  for (const MountEntry& mount : mounts.value()) {
    // One device can be mounted at several places, so the number alone does not decide: the path
    // must also lie below the mount point.
    if (mount.major != major(st.st_dev) || mount.minor != minor(st.st_dev)) continue;
    const std::string folder = FolderInside(real.string(), mount.mount_point, mount.root);
    // The last mount of the device that holds the path is the one on top.
    if (!folder.empty()) found = MountedFolder{mount, folder};
  }
  if (!found) return StickError{"no mount of the mount table serves it", 0};
  return *found;
}

std::vector<Holder> ProcessesHolding(unsigned major, unsigned minor) {
  const dev_t device = makedev(major, minor);
  const std::string self = std::to_string(getpid());
  std::vector<Holder> holders;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    // Only the folders named by a number are processes; this also drops entries such as "self" and
    // "meminfo". Our own process is left out.
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    const std::optional<std::string> how = HowHeld(entry.path(), device, major, minor);
    if (!how) continue;
    // The name is read only for a process that holds the device. If it has ended meanwhile, the
    // name stays empty and the holder is still listed.
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    holders.push_back({std::stoi(pid), name, *how});
  }
  return holders;
}

MountRequest MountRequestOf(const MountEntry& mount) {
  struct Flag {
    std::string_view name;
    unsigned long flag;
  };
  // An option without an entry here, "rw" for one, sets no flag and is passed over.
  static constexpr Flag kMountFlags[] = {
      {"ro", MS_RDONLY},         {"nosuid", MS_NOSUID},           {"nodev", MS_NODEV},
      {"noexec", MS_NOEXEC},     {"noatime", MS_NOATIME},         {"nodiratime", MS_NODIRATIME},
      {"relatime", MS_RELATIME}, {"strictatime", MS_STRICTATIME},
  };
  // The superblock's flags that the kernel shows among the file system's options.
  static constexpr Flag kSuperFlags[] = {
      {"ro", MS_RDONLY},
      {"sync", MS_SYNCHRONOUS},
      {"dirsync", MS_DIRSYNC},
      {"lazytime", MS_LAZYTIME},
      {"rw", 0},
      {"mand", 0},
  };
  MountRequest request;
  for (const std::string_view option : SplitAt(mount.mount_options, ',')) {
    for (const Flag& flag : kMountFlags)
      if (option == flag.name) request.flags |= flag.flag;
  }
  // Options found in kSuperFlags leave the data, and those with flag 0 are merely dropped; the
  // rest goes to the file system as text. Mount options "rw,nosuid" with superblock options
  // "rw,sync,fmask=0022" give MS_NOSUID | MS_SYNCHRONOUS and the data "fmask=0022".
  request.data = Remaining(mount.options, [&](std::string_view option) {
    for (const Flag& flag : kSuperFlags) {
      if (option != flag.name) continue;
      request.flags |= flag.flag;
      return true;
    }
    return false;
  });
  return request;
}

StickResult<std::monostate> UnmountFileSystem(const std::string& mount_point) {
  // Neither a forced nor a lazy unmount is asked for, so a mount in use stays whole and gives
  // EBUSY. A mount point that is a symbolic link is not followed.
  if (umount2(mount_point.c_str(), UMOUNT_NOFOLLOW) != 0) return ErrorOf(errno);
  return std::monostate{};
}

StickResult<std::monostate> MountFileSystem(const MountEntry& mount) {
  const MountRequest request = MountRequestOf(mount);
  std::error_code error;
  // The error is not looked at: where the folder could not be made, the mount below fails and its
  // errno is reported.
  std::filesystem::create_directories(mount.mount_point, error);
  if (::mount(mount.source.c_str(), mount.mount_point.c_str(), mount.fs_type.c_str(), request.flags,
              request.data.c_str()) != 0) {
    return ErrorOf(errno);
  }
  return std::monostate{};
}

}  // namespace kovalin::dos

namespace kovalin::dos {

StickResult<std::monostate> SyncFileSystem(const std::string& mount_point) {
  // syncfs takes any descriptor on the file system it is to write out; the mount point's own
  // folder serves as one.
  const int fd = open(mount_point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrorOf(errno);
  const int synced = syncfs(fd);
  // Kept before close, which may change errno.
  const int error = errno;
  close(fd);
  if (synced != 0) return ErrorOf(error);
  return std::monostate{};
}

}  // namespace kovalin::dos
