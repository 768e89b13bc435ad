#pragma once
// The holding directory as the run finds it.
#include <string>

#include "platform/dos_error.h"
#include "platform/file_state.h"

namespace kovalin::rebuild {

// The holding directory as found: missing, a directory (empty or not), or something
// else of that name (a file, a link, a FIFO) that the run must not touch.
// Unexamined: the directory or zk_temp could not be read (memory, a disk error), so
// nothing is known of it but the service's error.
// OnAnotherVolume: a directory, but another volume is mounted on it (or it is reached
// through another mount): a file held there leaves the volume, and is lost with it
// when that volume goes away. The run refuses before anything moves.
enum class HoldingState {
  Absent,
  EmptyDirectory,
  DirectoryWithEntries,
  NotADirectory,
  Unexamined,
  OnAnotherVolume
};
struct HoldingProbe {
  HoldingState state = HoldingState::Absent;
  dos::DosError why = dos::DosError::None;  // under Unexamined: the service's error
};
HoldingProbe ExamineHoldingDirectory();
// The state alone.
HoldingState ProbeHoldingDirectory();
// Pure: whether a holding directory with state `held` lies on the volume of the
// directory with state `directory`, reached through the same mount.
enum class HoldingPlace { OwnVolume, AnotherVolume };
HoldingPlace PlaceOfHolding(const dos::FileState& directory, const dos::FileState& held);
// The note for OnAnotherVolume, ending in "; nothing was moved".
std::string AnotherVolumeNote();
// The note for Unexamined, ending in "; nothing was moved".
std::string UnexaminedNote(dos::DosError why);

}  // namespace kovalin::rebuild
