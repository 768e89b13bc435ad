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

// What the counters count and say. The run with no options shows the DOS utility's
// screen: the table's slots, its list file among them, and "Copying files" for the
// second pass. Under kovalin's own options they count the user's entries alone, and
// the second pass of --move says "Moving files".
enum class Screen { Original, Own };

struct ProgressStyle {
  Display display = Display::Counters;
  Naming naming = Naming::Silent;
  Screen screen = Screen::Original;
};

}  // namespace kovalin
