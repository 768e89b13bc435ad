// What the run changed written to the medium: a file's commit, the renames' commits by
// the volume's policy, and the directory syncs they need.
#include "platform/volume_commit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/mount_table.h"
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
  KOVALIN_TRY(parsed);
  return JoinHostName(parsed.value());
}

// Directories are opened readable, so that fsync works on them.
constexpr int kSyncable = O_RDONLY | O_DIRECTORY;

bool SyncDirectory(const DirectoryFor& directory) {
  return directory && (fsync(directory.get()) == 0 || errno == EINVAL);
}

// The run's policy, and the renames that wait for their commit under Batched.
CommitPolicy rename_policy = CommitPolicy::PerMove;
struct WaitingRename {
  HostName name;     // the new name, parsed
  std::string left;  // the host form of the directory it left
};
std::vector<WaitingRename> waiting;
// A batch's failure met where nobody could be told, until a commit that can tell it.
DosError untold = DosError::None;

// The file, the directory it entered and the one it left, opened before any is written.
DosError CommitOneRename(const HostName& name, const std::string& left_name) {
  const DirectoryFor entered(name.parent, kSyncable);
  if (!entered) return HostError(errno, Operation::Resolve);
  const UniqueFd file(OpenBeneath(entered.get(), name.last, O_RDONLY | O_NONBLOCK));
  if (!file) return HostError(errno, Operation::Open);
  const DirectoryFor left(left_name, kSyncable);
  if (fsync(file.get()) != 0 || !SyncDirectory(entered) || !SyncDirectory(left)) {
    return HostError(errno, Operation::Commit);
  }
  return DosError::None;
}

// The directory a file entered: on a driver whose every sync writes the whole volume,
// the rename's whole commit.
DosError CommitEnteredDirectory(const HostName& name) {
  const DirectoryFor entered(name.parent, kSyncable);
  if (!entered) return HostError(errno, Operation::Resolve);
  if (!SyncDirectory(entered)) return HostError(errno, Operation::Commit);
  return DosError::None;
}

// The batch in the order of one rename's commit: every file first, then the entered
// directory, then the left one. A file that cannot be opened is reported after the rest
// went out.
DosError CommitBatch(std::vector<WaitingRename> batch) {
  if (batch.empty()) return DosError::None;
  DosError first_error = DosError::None;
  const auto note = [&](DosError e) {
    if (first_error == DosError::None) first_error = e;
  };
  const DirectoryFor entered(batch.front().name.parent, kSyncable);
  if (!entered) return HostError(errno, Operation::Resolve);
  for (const WaitingRename& rename : batch) {
    const UniqueFd file(OpenBeneath(entered.get(), rename.name.last, O_RDONLY | O_NONBLOCK));
    if (!file) {
      note(HostError(errno, Operation::Open));
      continue;
    }
    if (fsync(file.get()) != 0) note(HostError(errno, Operation::Commit));
  }
  const DirectoryFor left(batch.front().left, kSyncable);
  if (!SyncDirectory(entered) || !SyncDirectory(left)) return HostError(errno, Operation::Commit);
  if (syncfs(entered.get()) != 0) return HostError(errno, Operation::Commit);
  return first_error;
}

}  // namespace

CommitPolicy CurrentCommitPolicy() {
  const FileSystemFacts* const facts = CurrentFileSystem();
  if (facts == nullptr) return CommitPolicy::PerMove;
  // The mount table tells ext2 from ext3/4 and a FAT mounted dirsync, and the volume's
  // own options whether an ext journal is loaded; where they cannot be read, the safe
  // policy of each.
  if (facts->system != FileSystem::Ext && facts->policy != CommitPolicy::Batched)
    return facts->policy;
  const Result<MountEntry> mount = MountOfCurrentDirectory();
  if (!mount.ok()) return facts->system == FileSystem::Ext ? CommitPolicy::PerMove : facts->policy;
  const MountEntry& entry = mount.value();
  const Journal journal = facts->system == FileSystem::Ext
                              ? ExtJournalOfDevice(entry.major, entry.minor)
                              : Journal::CannotTell;
  return PolicyOfMount(*facts, entry.fs_type, entry.options, journal);
}

RenameCommits::RenameCommits() : RenameCommits(CurrentCommitPolicy()) {}

RenameCommits::RenameCommits(CommitPolicy policy) : policy_(policy), before_(rename_policy) {
  CommitWaitingRenamesForLater();
  rename_policy = policy;
}

RenameCommits::~RenameCommits() {
  CommitWaitingRenamesForLater();
  rename_policy = before_;
}

DosError CommitWaitingRenames() {
  const DosError batch = CommitBatch(std::exchange(waiting, {}));
  if (batch != DosError::None) return batch;
  return std::exchange(untold, DosError::None);
}

void CommitWaitingRenamesForLater() {
  const DosError error = CommitWaitingRenames();
  if (untold == DosError::None) untold = error;
}

DosError CommitVolume() {
  const DosError batch = CommitWaitingRenames();
  const DirectoryFor here("", kSyncable);
  if (!here) return HostError(errno, Operation::Resolve);
  if (syncfs(here.get()) != 0) return HostError(errno, Operation::Commit);
  return batch;
}

DosError CommitDirectory(std::string_view name) {
  if (const DosError batch = CommitWaitingRenames(); batch != DosError::None) return batch;
  const Result<std::string> host = HostDirectory(name);
  KOVALIN_TRY(host);
  const DirectoryFor directory(host.value(), kSyncable);
  if (!directory) return HostError(errno, Operation::Resolve);
  if (!SyncDirectory(directory)) return HostError(errno, Operation::Commit);
  return DosError::None;
}

DosError CommitDeleted(std::string_view directory) {
  if (DeleteCommitOf(rename_policy) == DeleteCommit::WithTheVolume) return DosError::None;
  return CommitDirectory(directory);
}

DosError CommitRenamed(std::string_view new_name, std::string_view old_directory) {
  switch (rename_policy) {
    case CommitPolicy::JournalOrdered:
    case CommitPolicy::DriverOrdered:
      return DosError::None;  // the volume's sync at the end makes them durable
    case CommitPolicy::PerMove:
    case CommitPolicy::PerMoveWholeVolume:
    case CommitPolicy::Batched: break;
  }
  Result<HostName> parsed = ParseDosName(new_name);
  KOVALIN_TRY(parsed);
  const Result<std::string> left_name = HostDirectory(old_directory);
  KOVALIN_TRY(left_name);
  if (rename_policy == CommitPolicy::PerMove)
    return CommitOneRename(parsed.value(), left_name.value());
  if (rename_policy == CommitPolicy::PerMoveWholeVolume)
    return CommitEnteredDirectory(parsed.value());
  // A batch holds renames between the same two directories only: the order of its
  // commits is then right for each of them.
  DosError error = DosError::None;
  if (!waiting.empty() && (waiting.front().name.parent != parsed.value().parent ||
                           waiting.front().left != left_name.value())) {
    error = CommitWaitingRenames();
  }
  waiting.push_back({std::move(parsed.value()), left_name.value()});
  if (waiting.size() >= static_cast<std::size_t>(kRenameBatch)) {
    const DosError batch = CommitWaitingRenames();
    if (error == DosError::None) error = batch;
  }
  return error;
}

bool RenameCanLeaveTwoEntries() {
  const FileSystemFacts* const facts = CurrentFileSystem();
  return facts != nullptr && facts->renames == RenameCut::EntryInTwoPlaces;
}

}  // namespace kovalin::dos
