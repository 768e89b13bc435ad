#include "platform/volume_commit.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_names.h"
#include "platform/held_directories.h"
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

// A directory to sync, named by its DOS name ("" is the current directory): the held
// handle where it is held, else opened beneath the current directory.
class Directory {
 public:
  explicit Directory(std::string_view name) {
    std::string host_name;
    if (!name.empty() && name != ".") {
      Result<HostName> parsed = ParseDosName(name);
      if (!parsed.ok()) return;
      host_name = JoinHostName(parsed.value());
    }
    fd_ = HeldDirectoryFd(host_name);
    if (fd_ >= 0) return;
    opened_ = UniqueFd(OpenBeneath(AT_FDCWD, host_name.empty() ? std::string(".") : host_name,
                                   O_RDONLY | O_DIRECTORY));
    fd_ = opened_.get();
  }
  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }

 private:
  UniqueFd opened_;
  int fd_ = -1;
};

bool SyncDirectory(const Directory& directory) {
  return directory && (fsync(directory.get()) == 0 || errno == EINVAL);
}

// A file named by its DOS name, opened for syncing through its held directory where
// there is one.
UniqueFd OpenForSync(const HostName& name) {
  const int held = HeldDirectoryFd(name.parent);
  if (held >= 0) return UniqueFd(OpenBeneath(held, name.last, O_RDONLY | O_NONBLOCK));
  return UniqueFd(OpenBeneath(AT_FDCWD, JoinHostName(name), O_RDONLY | O_NONBLOCK));
}

}  // namespace

DosError CommitDirectory(std::string_view name) {
  const Directory directory(name);
  if (!directory) return HostError(errno, Operation::Resolve);
  if (!SyncDirectory(directory)) return HostError(errno, Operation::Commit);
  return DosError::None;
}

DosError CommitRenamed(std::string_view new_name, std::string_view old_directory) {
  Result<HostName> parsed = ParseDosName(new_name);
  if (!parsed.ok()) return parsed.error();
  const UniqueFd file = OpenForSync(parsed.value());
  if (!file) return HostError(errno, Operation::Open);
  // Both directories are opened first, so that nothing stands between the two writes.
  const Directory left(old_directory);
  const Directory entered(parsed.value().parent);
  if (fsync(file.get()) != 0 || !SyncDirectory(entered) || !SyncDirectory(left)) {
    return HostError(errno, Operation::Commit);
  }
  return DosError::None;
}

bool OnFatVolume() {
  struct statfs volume{};
  return statfs(".", &volume) == 0 && volume.f_type == MSDOS_SUPER_MAGIC;
}

}  // namespace kovalin::dos
