#pragma once
// The holding directory as the run finds it.
#include <string>

#include "platform/dos_error.h"

namespace kovalin::rebuild {

// The holding directory as found: missing, a directory (empty or not), or something
// else of that name (a file, a link, a FIFO) that the run must not touch.
// Unexamined: the directory or zk_temp could not be read (memory, a disk error), so
// nothing is known of it; `why` then gets the service's error.
enum class HoldingState { Absent, EmptyDirectory, DirectoryWithEntries, NotADirectory, Unexamined };
HoldingState ProbeHoldingDirectory(dos::DosError* why = nullptr);
// The note for Unexamined, ending in "; nothing was moved".
std::string UnexaminedNote(dos::DosError why);

}  // namespace kovalin::rebuild
