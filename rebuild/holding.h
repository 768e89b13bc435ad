#pragma once
// The holding directory as the run finds it.

namespace kovalin::rebuild {

// The holding directory as found: missing, a directory (empty or not), or something
// else of that name (a file, a link, a FIFO) that the run must not touch.
enum class HoldingState { Absent, EmptyDirectory, DirectoryWithEntries, NotADirectory };
HoldingState ProbeHoldingDirectory();

}  // namespace kovalin::rebuild
