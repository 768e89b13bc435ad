// One file moved out to zk_temp or home again, by copy or by rename, so that at every
// instant at least one complete copy of it exists.
#include "rebuild/mover.h"

#include <utility>

#include "core/fixed_names.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/volume_commit.h"
#include "rebuild/probe.h"

namespace kovalin::rebuild {

using dos::DosError;

Stillness CompareStates(const dos::Result<dos::FileState>& before,
                        const dos::Result<dos::FileState>& after) {
  // A state that cannot be read cannot prove that the file stood still.
  if (!before.ok() || !after.ok()) return Stillness::Changed;
  const dos::FileState& a = before.value();
  const dos::FileState& b = after.value();
  const bool same = a.device == b.device && a.inode == b.inode && a.size == b.size &&
                    a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
  return same ? Stillness::Unchanged : Stillness::Changed;
}

namespace {

// The directory part of a DOS name ("" for the current directory).
std::string DirectoryOf(const std::string& name) {
  const std::size_t slash = name.rfind('\\');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

// The last part of a DOS name.
std::string LastPartOf(const std::string& name) {
  const std::size_t slash = name.rfind('\\');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

MoveMethod MethodOnVolume(MoveMethod wanted, dos::FolderRename between_folders) {
  if (between_folders == dos::FolderRename::MayLoseIt && wanted == MoveMethod::Rename)
    return MoveMethod::Copy;
  return wanted;
}

VolumeMethod MethodHere(MoveMethod wanted) {
  const MoveMethod method = MethodOnVolume(wanted, dos::FolderRenameHere());
  if (method == wanted) return {method, ""};
  return {method,
          "on exFAT under the kernel's exfat driver a power cut can lose a file renamed between "
          "folders: each file is copied instead, and its copy is on the card before the file is "
          "deleted; --unmount orders the card in place without copying"};
}

std::optional<std::string> FolderMoveRefusal(bool folders_move, dos::FolderRename between_folders) {
  if (!folders_move || between_folders != dos::FolderRename::MayLoseIt) return std::nullopt;
  return "folders cannot be moved safely on exFAT under the kernel's exfat driver (a power cut "
         "while one is renamed can lose it with all it holds), so nothing was moved in a folder "
         "that holds folders: order the files alone with --folders=stay, or order the card with "
         "--unmount, which orders its folders too";
}

std::optional<std::string> FolderMoveRefusalHere(bool folders_move) {
  if (!folders_move) return std::nullopt;
  return FolderMoveRefusal(folders_move, dos::FolderRenameHere());
}

bool IsRenameRefusal(ErrorCode error) {
  return IsDosError(error, DosError::NotSameDevice) || IsDosError(error, DosError::InvalidFunction);
}

Travel ChooseTravel(MoveMethod method, const dos::CopyFacts& facts) {
  if (method != MoveMethod::Copy) return Travel::Rename;
  if (facts.links > 1) return Travel::RenameForLinks;
  if (facts.ownership == dos::Ownership::NotSettable) return Travel::RenameForOwner;
  if (facts.attributes == dos::ExtraAttributes::NotSettable) return Travel::RenameForAttributes;
  return Travel::Copy;
}

MoveOutcome Mover::Move(const std::string& from, const std::string& to, IfSourceStays if_stays) {
  if (folder_ == dos::Sharing::Shared) {
    const dos::Result<dos::FileState> source = dos::GetFileState(from);
    if (!source.ok() || !source.value().owned_by_us) return {MoveResult::NotOurs, 0};
  }
  // Only a copy asks for the file's facts. A file that cannot be examined is copied: the
  // copy reports what fails.
  const dos::Result<dos::CopyFacts> facts =
      method_ == MoveMethod::Copy ? dos::ExamineForCopy(from) : dos::CopyFacts{};
  const Travel travel = facts.ok() ? ChooseTravel(method_, facts.value()) : Travel::Copy;
  if (travel == Travel::Copy)
    return Copy(from, to, if_stays, facts.ok() ? &facts.value() : nullptr);
  MoveOutcome outcome = Rename(from, to, if_stays, travel);
  outcome.travel = travel;
  return outcome;
}

MoveOutcome Mover::Rename(const std::string& from, const std::string& to, IfSourceStays if_stays,
                          Travel travel) {
  // A rename never replaces an existing name (the service refuses), so the check for
  // a taken name waits until a rename has failed: a rename costs one call then.
  ErrorCode error = 0;
  FileRename(from, to, error);
  if (error == 0) return Renamed(from, to);
  if (IsRenameRefusal(error)) {
    // A copy would split the links: such a file keeps its place.
    if (travel == Travel::RenameForLinks) return {MoveResult::NotMoved, error};
    if (method_ == MoveMethod::RenameOnly) return {MoveResult::NotMoved, error};
    MoveOutcome copied = Copy(from, to, if_stays);
    if (copied.result == MoveResult::Moved || copied.result == MoveResult::BothKept)
      ++copied_instead_;
    return copied;
  }
  const Presence source = Probe(from);
  if (source == Presence::Present && Probe(to) != Presence::Absent) {
    return {MoveResult::Collision, 0};
  }
  // A rename is all or nothing; a failure reported after it took effect is seen here.
  if (source == Presence::Absent && Probe(to) == Presence::Present) return Renamed(from, to);
  return {MoveResult::NotMoved, error};
}

MoveOutcome Mover::Renamed(const std::string& from, const std::string& to) {
  // On the medium as the volume's policy has it: at once, in a batch, or by the
  // journal's own order and the volume's sync at the end.
  MoveOutcome moved{MoveResult::Moved, 0};
  moved.unsaved = dos::CommitRenamed(to, DirectoryOf(from));
  return moved;
}

MoveOutcome Mover::Copy(const std::string& from, const std::string& to, IfSourceStays if_stays,
                        const dos::CopyFacts* facts) {
  // A read-only file cannot be deleted (5), so a copy of it could only be deleted again;
  // on a volume with POSIX permissions the copy would be read-only too and stay.
  const bool read_only = [&] {
    if (facts != nullptr) return facts->writability == dos::Writability::ReadOnly;
    const dos::Result<std::uint8_t> attributes = dos::GetAttributes(from);
    return attributes.ok() && (attributes.value() & dos::attr::ReadOnly) != 0;
  }();
  if (read_only)
    return {MoveResult::NotMoved, static_cast<ErrorCode>(dos::Code(DosError::AccessDenied))};
  // The copy must be on the disk before its source may go: it is committed through the
  // handle that wrote it (on FAT the commit puts the table out before the entry). It is
  // made by create-new, which never replaces what stands at the destination: what this
  // run did not make is never touched, and a failed copy's cleanup deletes only the
  // partial destination this copy made itself.
  ErrorCode error = 0;
  CopyReport copied;
  // The source stays open until its name has been looked at for the delete: on a
  // volume that numbers a file anew when it reads it back in, a closed file the kernel
  // drops from its cache meanwhile would show another number and pass for another file.
  copied.keep = CopyReport::Source::KeptOpen;
  const struct SourceCloser {
    CopyReport& report;
    ~SourceCloser() { FileCloseSource(report); }
  } source_closer{copied};
  FileCopy(from, to, error, CreateDisposition::New, CopyCommit::Destination, &copied);
  if (error != 0) {
    if (copied.destination == CopyReport::Destination::Made) {
      ErrorCode ignored = 0;
      FileDelete(to, ignored);
      return {MoveResult::NotMoved, error};
    }
    // Nothing was made: a name that stands there (or a holding directory that is no
    // longer one) is a collision, and the source is untouched.
    if (IsDosError(error, DosError::FileExists) || Probe(to) != Presence::Absent)
      return {MoveResult::Collision, 0};
    return {MoveResult::NotMoved, error};
  }
  // A program that wrote to the file while it was copied would lose what it wrote. The
  // file is the one the source's handle reached, from its open to its close.
  if (CompareStates(copied.source_at_open, copied.source_at_end) == Stillness::Changed) {
    ErrorCode ignored = 0;
    FileDelete(to, ignored);
    return {MoveResult::Changed, 0};
  }
  // Another program may replace the file by name at any instant (an editor writes a new
  // version and renames it over the old one). So the source is renamed aside first and
  // deleted only while it shows itself the very file that was copied; a newer one goes
  // back under its name and the copy is dropped. Where no rename can be made, the
  // delete goes by name, once the name still shows the file that was copied.
  std::string doomed = from;
  switch (SetAside(from)) {
    case Aside::SetAside: doomed = AsidePath(LastPartOf(from)); break;
    case Aside::NotPossible:
      if (CompareStates(copied.source_at_end, dos::GetFileState(from)) == Stillness::Changed) {
        ErrorCode ignored = 0;
        FileDelete(to, ignored);
        return {MoveResult::Changed, 0};
      }
      break;
  }
  dos::Deletion deletion = dos::Deletion::Different;
  FileDeleteIfUnwritten(doomed, copied.source_at_end.value(), deletion, error, &copied);
  if (error == 0 && deletion == dos::Deletion::Different) {
    // A newer file took the name before the rename: it goes back where it was. Should
    // the name be taken yet again, it waits in the aside directory, where the next run
    // finds it.
    ErrorCode ignored = 0;
    if (doomed != from) FileRename(doomed, from, ignored);
    FileDelete(to, ignored);
    return {MoveResult::Changed, 0};
  }
  // The deletion reaches the medium before the clusters it frees can be taken by the
  // next copy, where the volume needs it (dos::DeleteCommitOf): otherwise a cut could
  // leave the old entry on another file's clusters.
  if (error == 0) {
    MoveOutcome moved{MoveResult::Moved, 0, std::move(copied.not_kept)};
    moved.unsaved = dos::CommitDeleted(DirectoryOf(from));
    if (moved.unsaved == DosError::None && doomed != from)
      moved.unsaved = dos::CommitDeleted(kAsideDirectory);
    return moved;
  }
  if (doomed != from) {
    // The source could not be deleted: it goes back, and is handled as one that stayed.
    ErrorCode ignored = 0;
    FileRename(doomed, from, ignored);
  }
  switch (Probe(from)) {
    case Presence::Absent: return {MoveResult::Moved, 0, std::move(copied.not_kept)};
    case Presence::Present:
      if (if_stays == IfSourceStays::DropCopy) {
        ErrorCode ignored = 0;
        FileDelete(to, ignored);
        return {Probe(to) == Presence::Absent ? MoveResult::NotMoved : MoveResult::BothKept, error};
      }
      return {MoveResult::BothKept, error, std::move(copied.not_kept)};
    case Presence::Unknown: break;
  }
  // Unsure whether the source is still there: keep the committed copy.
  return {MoveResult::BothKept, error, std::move(copied.not_kept)};
}

Mover::Aside Mover::SetAside(const std::string& from) {
  if (!aside_ready_) {
    if (Probe(kAsideDirectory) == Presence::Absent) (void)dos::MakeDirectory(kAsideDirectory);
    aside_ready_ = true;
  }
  // Held open with the run's directories, so that the rename, the check and the delete
  // there need no lookup of it (once held, this costs nothing).
  dos::HoldAlso(std::string(kAsideDirectory));
  ErrorCode error = 0;
  FileRename(from, AsidePath(LastPartOf(from)), error);
  return error == 0 ? Aside::SetAside : Aside::NotPossible;
}

}  // namespace kovalin::rebuild
