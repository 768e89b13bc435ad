#include "rebuild/mover.h"

#include "platform/dos_error.h"
#include "rebuild/probe.h"

namespace kovalin::rebuild {

using dos::DosError;

bool IsRenameRefusal(ErrorCode error) {
  return IsDosError(error, DosError::NotSameDevice) ||
         IsDosError(error, DosError::InvalidFunction);
}

MoveOutcome Mover::Move(const std::string& from, const std::string& to, IfSourceStays if_stays) {
  if (method_ == MoveMethod::Copy) return Copy(from, to, if_stays);

  // A rename never replaces an existing name (the service refuses), so the check for
  // a taken name waits until a rename has failed: a rename costs one call then.
  ErrorCode error = 0;
  FileRename(from, to, error);
  if (error == 0) return {MoveResult::Moved, 0};
  if (IsRenameRefusal(error)) {
    rename_refused_ = true;
    if (method_ == MoveMethod::RenameOnly) return {MoveResult::NotMoved, error};
    return Copy(from, to, if_stays);
  }
  const Presence source = Probe(from);
  if (source == Presence::Present && Probe(to) != Presence::Absent) {
    return {MoveResult::Collision, 0};
  }
  // A rename is all or nothing; a failure reported after it took effect is seen here.
  if (source == Presence::Absent && Probe(to) == Presence::Present) {
    return {MoveResult::Moved, 0};
  }
  return {MoveResult::NotMoved, error};
}

MoveOutcome Mover::Copy(const std::string& from, const std::string& to, IfSourceStays if_stays) {
  // Never replace what this run did not make; create-new would not either, and this
  // also keeps a partial-copy cleanup away from a file that stood there before.
  if (Probe(to) != Presence::Absent) return {MoveResult::Collision, 0};
  // The copy is committed through the handle that wrote it: it must be on the disk
  // before its source may go.
  ErrorCode error = 0;
  FileCopy(from, to, error, CreateDisposition::New, CopyCommit::Destination);
  if (error != 0) {
    // The name was free just before, so what stands there now is this copy's partial
    // destination; the source is untouched by a copy.
    if (!IsDosError(error, DosError::FileExists) &&
        Probe(to) == Presence::Present) {
      ErrorCode ignored = 0;
      FileDelete(to, ignored);
    }
    return {MoveResult::NotMoved, error};
  }
  FileDelete(from, error);
  if (error == 0) return {MoveResult::Moved, 0};
  switch (Probe(from)) {
    case Presence::Absent: return {MoveResult::Moved, 0};
    case Presence::Present:
      if (if_stays == IfSourceStays::DropCopy) {
        ErrorCode ignored = 0;
        FileDelete(to, ignored);
        return {Probe(to) == Presence::Absent ? MoveResult::NotMoved : MoveResult::BothKept, error};
      }
      return {MoveResult::BothKept, error};
    case Presence::Unknown: break;
  }
  // Unsure whether the source is still there: keep the committed copy.
  return {MoveResult::BothKept, error};
}

}  // namespace kovalin::rebuild
