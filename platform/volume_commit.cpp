#include "platform/volume_commit.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_names.h"
#include "platform/host_errors.h"
#include "platform/host_path.h"

namespace kovalin::dos {

DosError CommitVolume() {
  const UniqueFd here(OpenBeneath(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY));
  if (!here) return HostError(errno, Operation::Resolve);
  if (syncfs(here.get()) != 0) return HostError(errno, Operation::Commit);
  return DosError::None;
}


namespace {

// The directory of a DOS name, opened for syncing; "" is the current directory.
UniqueFd OpenDirectory(std::string_view name) {
  std::string host_name = ".";
  if (!name.empty() && name != ".") {
    Result<HostName> parsed = ParseDosName(name);
    if (!parsed.ok()) return UniqueFd();
    host_name = JoinHostName(parsed.value());
  }
  return UniqueFd(OpenBeneath(AT_FDCWD, host_name, O_RDONLY | O_DIRECTORY));
}

bool SyncDirectory(const UniqueFd& directory) {
  return directory && (fsync(directory.get()) == 0 || errno == EINVAL);
}

}  // namespace

DosError CommitDirectory(std::string_view name) {
  const UniqueFd directory = OpenDirectory(name);
  if (!directory) return HostError(errno, Operation::Resolve);
  if (!SyncDirectory(directory)) return HostError(errno, Operation::Commit);
  return DosError::None;
}

DosError CommitRenamed(std::string_view new_name, std::string_view old_directory) {
  Result<HostName> parsed = ParseDosName(new_name);
  if (!parsed.ok()) return parsed.error();
  const UniqueFd file(OpenBeneath(AT_FDCWD, JoinHostName(parsed.value()), O_RDONLY | O_NONBLOCK));
  if (!file) return HostError(errno, Operation::Open);
  // Both directories are opened first, so that nothing stands between the two writes.
  const UniqueFd left = OpenDirectory(old_directory);
  const UniqueFd entered = OpenDirectory(parsed.value().parent);
  if (fsync(file.get()) != 0 || !SyncDirectory(entered) || !SyncDirectory(left)) {
    return HostError(errno, Operation::Commit);
  }
  return DosError::None;
}

bool OnFatVolume() {
  struct statfs volume{};
  return statfs(".", &volume) == 0 && volume.f_type == MSDOS_SUPER_MAGIC;
}

DosError PrepareCommit(std::string_view name) {
  Result<HostName> parsed = ParseDosName(name);
  if (!parsed.ok()) return parsed.error();
  const UniqueFd file(OpenBeneath(AT_FDCWD, JoinHostName(parsed.value()), O_RDONLY | O_NONBLOCK));
  if (!file) return HostError(errno, Operation::Open);
  struct statfs volume{};
  if (fstatfs(file.get(), &volume) != 0 || volume.f_type != MSDOS_SUPER_MAGIC) return DosError::None;
  if (sync_file_range(file.get(), 0, 0,
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0 ||
      syncfs(file.get()) != 0) {
    return HostError(errno, Operation::Commit);
  }
  return DosError::None;
}

}  // namespace kovalin::dos
