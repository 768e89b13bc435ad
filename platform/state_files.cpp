// The user's state files: found, read, written whole and committed.
#include "platform/state_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/mount_table.h"
#include "platform/volume.h"

namespace kovalin::dos {

namespace {

// The error number comes in as an argument, so callers that must close or unlink first can save
// errno and pass the saved value.
StateError Failed(const std::string& what, int error) {
  return {what + ": " + std::strerror(error)};
}

// A name for a path that fits in one file name on every file system: FNV-1a, 64 bits.
std::string Digest(std::string_view text) {
  // State file names on disk derive from this value: a change to either constant, or to the order
  // of xor and multiply, would leave existing files unfound.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : text) {
    // Where char is signed, a byte above 0x7F would sign-extend without the cast and flip the
    // upper bits of the hash as well.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  // Sixteen zero-padded hex digits and the terminating NUL.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

// The UUID udev gives the volume (a FAT volume's serial, "1234-ABCD"), else its numbers.
std::string VolumeIdentity(const MountEntry& mount) {
  std::error_code ignored;
  // With the error code, a missing folder does not throw: the loop gets no entries and the device
  // numbers serve instead.
  for (const auto& link : std::filesystem::directory_iterator("/dev/disk/by-uuid", ignored)) {
    struct stat st {};
    // stat follows the udev link to the block device itself; a dangling link fails here and is
    // passed over.
    if (stat(link.path().c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
        major(st.st_rdev) == mount.major && minor(st.st_rdev) == mount.minor)
      return "uuid-" + link.path().filename().string();
  }
  return "device-" + std::to_string(mount.major) + "-" + std::to_string(mount.minor);
}

// Makes each missing level from the root down: "/home/u/.local" tries "/home", "/home/u", then the
// whole. The path must be absolute, since a slash is put before the first part in either case.
Expected<std::monostate, StateError> MakeFolders(const std::string& folder) {
  std::string made;
  for (const std::string_view part : SplitAt(folder, '/')) {
    if (part.empty()) continue;
    made += "/" + std::string(part);
    if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return Failed(made, errno);
  }
  return {};
}

Expected<std::monostate, StateError> CommitFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed(folder, errno);
  const int synced = fsync(fd);
  // Saved before close, which may overwrite errno.
  const int error = errno;
  close(fd);
  if (synced != 0) return Failed(folder, error);
  return {};
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

std::optional<std::string> StateFolderOf(std::string_view xdg_state_home, std::string_view home) {
  // A relative value counts as unset, so "state" here falls through to the home folder.
  if (xdg_state_home.starts_with('/')) return std::string(xdg_state_home) + "/kovalin";
  if (home.starts_with('/')) return std::string(home) + "/.local/state/kovalin";
  return std::nullopt;
}

// Builds the path without creating anything, for example
// "/home/u/.local/state/kovalin/names/uuid-1234-ABCD/" and 16 hex digits. WriteStateFile makes the
// folders when there is something to keep.
Expected<std::string, StateError> StateFileHere(std::string_view kind) {
  const char* const xdg = std::getenv("XDG_STATE_HOME");
  const char* const home = std::getenv("HOME");
  const std::optional<std::string> folder = StateFolderOf(xdg ? xdg : "", home ? home : "");
  if (!folder) return StateError{"neither XDG_STATE_HOME nor HOME names a folder"};
  const Result<MountEntry> mount = MountOfCurrentDirectory();
  if (!mount.ok()) return StateError{"the volume of this folder is not in the mount table"};
  const std::string here = CurrentDirectoryName();
  const std::string& point = mount.value().mount_point;
  if (here.empty() || !here.starts_with(point)) return StateError{"this folder's path is unknown"};
  // With root "/", mount point "/mnt/c" and current directory "/mnt/c/music" this gives
  // "///music". The text is hashed as it stands, so joining the slashes differently would change
  // the file's name.
  std::string inside = mount.value().root + "/" + here.substr(point.size());
  return *folder + "/" + std::string(kind) + "/" + VolumeIdentity(mount.value()) + "/" +
         Digest(inside);
}

Expected<std::optional<std::string>, StateError> ReadStateFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // An absent file is a success with no value, distinct from an empty file, which gives an empty
    // string.
    if (errno == ENOENT) return std::optional<std::string>{};
    return Failed(path, errno);
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      close(fd);
      return Failed(path, error);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return std::optional<std::string>{std::move(bytes)};
}

Expected<std::monostate, StateError> WriteStateFile(const std::string& path,
                                                    std::string_view bytes) {
  const std::string folder = FolderOf(path);
  KOVALIN_TRY(MakeFolders(folder));
  const std::string beside = path + ".new";
  const int fd = open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Failed(beside, errno);
  std::string_view left = bytes;
  while (!left.empty()) {
    const ssize_t put = write(fd, left.data(), left.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full disk; retrying it could
      // loop forever.
      const int error = put < 0 ? errno : ENOSPC;
      close(fd);
      unlink(beside.c_str());
      return Failed(beside, error);
    }
    left.remove_prefix(static_cast<std::size_t>(put));
  }
  // The bytes must reach the disk before the rename, or a crash could leave the final name on
  // incomplete contents.
  const int synced = fsync(fd);
  const int sync_error = errno;
  close(fd);
  if (synced != 0) {
    unlink(beside.c_str());
    return Failed(beside, sync_error);
  }
  if (rename(beside.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(beside.c_str());
    return Failed(path, error);
  }
  // An error from this step comes after the rename, so the new contents may already stand under
  // the final name.
  return CommitFolder(folder);
}

Expected<std::monostate, StateError> RemoveStateFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return {};
    return Failed(path, errno);
  }
  return CommitFolder(FolderOf(path));
}

}  // namespace kovalin::dos
