#pragma once
// Moving one file so that at every instant at least one complete copy of it exists.
#include <optional>
#include <string>
#include <utility>

#include "core/move_method.h"
#include "filesvc/filesvc.h"
#include "platform/file_systems.h"
#include "platform/files.h"
#include "platform/file_state.h"
#include "platform/volume_commit.h"

namespace kovalin::rebuild {

// The file system's answer to a rename it does not do within the volume (across
// devices, or not supported at all): the move then falls back to the copy method.
bool IsRenameRefusal(ErrorCode error);

// What to do when the copy is complete but the source cannot be deleted.
enum class IfSourceStays {
  DropCopy,  // the source keeps its place; the copy just made is deleted again
  KeepBoth   // the copy stays where it is; the source is left as a spare
};

enum class MoveResult {
  Moved,      // the file is at the destination and no longer at the source
  NotMoved,   // the file is at the source, nothing of it at the destination
  Collision,  // the destination name was taken before the move: nothing was done
  BothKept,   // complete at the destination, and the source could not be deleted
  Changed,    // the source changed while it was copied: the copy was dropped again
  NotOurs     // in a shared folder, another user's file: not touched at all
};

// How one file travels. Under the copy method a file that a copy could not re-create
// whole goes by rename, which keeps the inode: one with more than one hard link (a copy
// would split them), or one whose owner, group or extended attributes this process
// cannot give a file.
enum class Travel { Copy, Rename, RenameForLinks, RenameForOwner, RenameForAttributes };

// Pure.
Travel ChooseTravel(MoveMethod method, const dos::CopyFacts& facts);

struct MoveOutcome {
  MoveOutcome(MoveResult r = MoveResult::NotMoved, ErrorCode e = 0) : result(r), error(e) {}
  MoveOutcome(MoveResult r, ErrorCode e, dos::AccessReport lost)
      : result(r), error(e), not_kept(std::move(lost)) {}
  MoveResult result = MoveResult::NotMoved;
  ErrorCode error = 0;  // the service's code when something failed
  Travel travel = Travel::Copy;
  dos::AccessReport not_kept;  // what a copy could not take over from its source
  // The move took effect, but its commit failed: the change may not be on the medium,
  // and the next move must not start.
  dos::DosError unsaved = dos::DosError::None;
};

// Whether the source stood still while it was copied: its size, modification time and
// status change time (and the file itself) as before the copy. Also whether a name
// still shows the file a state was taken of.
enum class Stillness { Unchanged, Changed };
Stillness CompareStates(const dos::Result<dos::FileState>& before,
                        const dos::Result<dos::FileState>& after);

// The method a run's files move by on a volume. Where a rename between folders can lose
// its entry in a power cut (the kernel's exFAT driver), --move's renames become copies,
// each committed before its source is deleted. A folder cannot be copied: a run that
// would move one there is refused before it starts (FolderMoveRefusal).
MoveMethod MethodOnVolume(MoveMethod wanted, dos::FolderRename between_folders);
// The same for the current directory's volume, and the line that tells the user, once,
// when --move's renames became copies ("" when nothing changed).
struct VolumeMethod {
  MoveMethod method = MoveMethod::Copy;
  std::string note;
};
VolumeMethod MethodHere(MoveMethod wanted);

// Pure: why a run that moves folders must not start on a volume, or nothing.
std::optional<std::string> FolderMoveRefusal(bool folders_move, dos::FolderRename between_folders);
// The same for the current directory's volume.
std::optional<std::string> FolderMoveRefusalHere(bool folders_move);

// Every change a move makes reaches the medium in an order that leaves each file
// whole somewhere: a copy before its source is deleted, a rename as the volume's commit
// policy has it (dos::RenameCommits; on FAT up to kRenameBatch files wait in flight).
class Mover {
 public:
  // In a folder that others may write, only the running user's own files are moved.
  explicit Mover(MoveMethod method, dos::Sharing folder = dos::Sharing::Private)
      : method_(method), folder_(folder) {}
  // Both names as the DOS services will take them (see DosName).
  MoveOutcome Move(const std::string& from, const std::string& to, IfSourceStays if_stays);
  // How many files the copy method moved where the file system refused a rename.
  int copied_instead() const { return copied_instead_; }

 private:
  // `facts`: the source as examined, when it was.
  MoveOutcome Copy(const std::string& from, const std::string& to, IfSourceStays if_stays,
                   const dos::CopyFacts* facts = nullptr);
  MoveOutcome Rename(const std::string& from, const std::string& to, IfSourceStays if_stays,
                     Travel travel);
  MoveOutcome Renamed(const std::string& from, const std::string& to);
  // The copied source renamed into the aside directory, where that can be done.
  enum class Aside { SetAside, NotPossible };
  Aside SetAside(const std::string& from);
  MoveMethod method_;
  bool aside_ready_ = false;
  dos::Sharing folder_;
  int copied_instead_ = 0;
};

}  // namespace kovalin::rebuild
