#pragma once
// What a run shows while it moves files.

namespace kovalin {

enum class Display {
  Counters,    // the two labelled counters, as the DOS utility shows them
  StatusLine,  // --progress: one status line on a terminal, one line per file otherwise
  Quiet        // --quiet: nothing on standard output
};

enum class Naming {
  Silent,   // files move unnamed
  EachFile  // --verbose: standard error names each file as it moves
};

struct ProgressStyle {
  Display display = Display::Counters;
  Naming naming = Naming::Silent;
};

}  // namespace kovalin
