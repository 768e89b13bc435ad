#include "platform/volume_commit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_names.h"
#include "platform/file_systems.h"
#include "platform/held_directories.h"
#include "platform/host_errors.h"
#include "platform/host_path.h"

namespace kovalin::dos {

namespace {

// The host form of a DOS directory name ("" is the current directory).
Result<std::string> HostDirectory(std::string_view name) {
  if (name.empty() || name == ".") return std::string();
  Result<HostName> parsed = ParseDosName(name);
  if (!parsed.ok()) return parsed.error();
  return JoinHostName(parsed.value());
}

// Directories are opened readable, so that fsync works on them.
constexpr int kSyncable = O_RDONLY | O_DIRECTORY;

bool SyncDirectory(const DirectoryFor& directory) {
  return directory && (fsync(directory.get()) == 0 || errno == EINVAL);
}

}  // namespace

DosError CommitVolume() {
  const DirectoryFor here("", kSyncable);
  if (!here) return HostError(errno, Operation::Resolve);
  if (syncfs(here.get()) != 0) return HostError(errno, Operation::Commit);
  return DosError::None;
}

DosError CommitDirectory(std::string_view name) {
  const Result<std::string> host = HostDirectory(name);
  if (!host.ok()) return host.error();
  const DirectoryFor directory(host.value(), kSyncable);
  if (!directory) return HostError(errno, Operation::Resolve);
  if (!SyncDirectory(directory)) return HostError(errno, Operation::Commit);
  return DosError::None;
}

DosError CommitRenamed(std::string_view new_name, std::string_view old_directory) {
  Result<HostName> parsed = ParseDosName(new_name);
  if (!parsed.ok()) return parsed.error();
  const Result<std::string> left_name = HostDirectory(old_directory);
  if (!left_name.ok()) return left_name.error();
  // Everything is opened first, so that nothing stands between the writes.
  const DirectoryFor entered(parsed.value().parent, kSyncable);
  if (!entered) return HostError(errno, Operation::Resolve);
  const UniqueFd file(OpenBeneath(entered.get(), parsed.value().last, O_RDONLY | O_NONBLOCK));
  if (!file) return HostError(errno, Operation::Open);
  const DirectoryFor left(left_name.value(), kSyncable);
  if (fsync(file.get()) != 0 || !SyncDirectory(entered) || !SyncDirectory(left)) {
    return HostError(errno, Operation::Commit);
  }
  return DosError::None;
}

bool OnFatVolume() {
  const FileSystemFacts* const facts = CurrentFileSystem();
  return facts != nullptr && facts->renames == RenameCut::EntryInTwoPlaces;
}

}  // namespace kovalin::dos
