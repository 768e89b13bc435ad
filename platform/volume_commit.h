#pragma once
// Getting what the run changed onto the medium: a stick may be pulled as soon as the
// program ends, and the kernel writes dirty metadata back only after about 30 seconds.
#include <string_view>

#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/file_systems.h"

namespace kovalin::dos {

// The whole volume that holds the current directory (syncfs).
DosError CommitVolume();

// One directory's entries ("" or "." for the current directory), beneath the current
// directory and never through a symbolic link. A file system that cannot sync a
// directory (EINVAL) has done all it can.
DosError CommitDirectory(DosName name);

// After a rename, as the run's policy has it (RenameCommits): the file (on FAT its new
// entry gets its size and first cluster only when the file's own entry is written;
// until then it reads as an empty file), then the directory it entered (the rest of a
// long name), then the one it left. A cut before the last write leaves both entries on
// the same clusters (fsck.fat mends that; the recovery stops for it); the other order
// could leave neither. In batches: the renames wait, up to kRenameBatch of them between
// the same two directories, and then go out in that order all together.
DosError CommitRenamed(DosName new_name, DosName old_directory);

// Whether a delete's directory is committed before the next copy may take the space it
// freed. On FAT a cut could otherwise leave the deleted entry on clusters that the next
// copy has filled. A journal reuses no block before the transaction that freed it
// commits, and commits its transactions in order: there the volume's sync at the end
// makes the deletes durable, and a cut before it leaves a copy and its source both.
enum class DeleteCommit { BeforeNextCopy, WithTheVolume };
// Pure.
constexpr DeleteCommit DeleteCommitOf(CommitPolicy policy) {
  switch (policy) {
    case CommitPolicy::JournalOrdered: return DeleteCommit::WithTheVolume;
    case CommitPolicy::PerMove:
    case CommitPolicy::PerMoveWholeVolume:
    case CommitPolicy::Batched:
    case CommitPolicy::DriverOrdered: break;
  }
  return DeleteCommit::BeforeNextCopy;
}

// After a delete (of a copied file's source), as the run's policy has it: the
// directory the file was deleted from ("" or "." for the current directory).
DosError CommitDeleted(DosName directory);

// How the renames in the current directory are made durable: the file-system table's
// policy, told by the mount where it decides (PerMove when the volume cannot be asked).
CommitPolicy CurrentCommitPolicy();

// The renames waiting in a batch, now: each renamed file, the directory they entered,
// the one they left, then the whole volume (so that the next batch starts on a volume
// with nothing else to write). Every other commit does this first. A batch's failure
// kept by CommitWaitingRenamesForLater comes back here, at the first call that can tell it.
DosError CommitWaitingRenames();

// The same, where no caller can be told (a scope's end, a child program's start): a
// failure is kept for the next CommitWaitingRenames or CommitVolume, never dropped.
void CommitWaitingRenamesForLater();

// Measured on FAT32 under the kernel's vfat driver, 999 files of 4 KiB by --move
// (bench/batch_sweep): one by one 4.01 MiB written and 6.01 flushes per file; batches of
// 8 1.87 MiB and 2.50; of 16 1.69 and 2.25; of 64 1.38 and 2.07; of 256 1.16 and 2.02.
// About two flushes per file stay at any size (each renamed file's own sync), so 64 is
// within 3% of the fewest flushes, while a cut inside a batch's commit can leave every
// file of the batch in both folders for fsck.fat and the next run: a bigger batch buys
// little and leaves more. KOVALIN_RENAME_BATCH (a CMake setting) builds another size.
#ifdef KOVALIN_RENAME_BATCH
inline constexpr int kRenameBatch = KOVALIN_RENAME_BATCH;
#else
inline constexpr int kRenameBatch = 64;
#endif
static_assert(kRenameBatch >= 1, "a batch holds at least one rename");

// The commit policy of the run's renames while it lives (the policy of the current
// directory's volume by default); at its end the waiting renames are committed.
class RenameCommits {
 public:
  RenameCommits();
  explicit RenameCommits(CommitPolicy policy);
  ~RenameCommits();
  RenameCommits(const RenameCommits&) = delete;
  RenameCommits& operator=(const RenameCommits&) = delete;
  CommitPolicy policy() const { return policy_; }

 private:
  CommitPolicy policy_;
  CommitPolicy before_;
};

// Whether the current directory lies on a volume where a rename is two directory
// writes and not one, so that a cut can leave one file's entry in two places (FAT, and
// exFAT under the kernel's driver: RenameCut in the file-system table).
bool RenameCanLeaveTwoEntries();

}  // namespace kovalin::dos
