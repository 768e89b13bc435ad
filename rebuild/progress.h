#pragma once
// What a pass shows while it moves files.
//
// The two labelled counters (the default). On the screen each counter is written into
// its label's row from column 15 and rewritten in place. With standard output
// redirected a log gets one line per pass: the label and the pass's last counter, as
// the screen shows them at the end ("Sorting files: 120 / 120 "), written when the
// pass ends.
//
// --progress: on a terminal one status line (pass, files, bytes, rate, time left, the
// name being moved), rewritten at most ten times a second, also inside a file's copy,
// the second pass on the first one's row, which ends as the line of the time taken and
// the mean rate; redirected, one such line per file, then that last line. --quiet: nothing.
// --verbose adds a line on standard error for each file, above the display.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_table.h"
#include "core/move_method.h"
#include "core/progress_style.h"
#include "filesvc/filesvc.h"

namespace kovalin::dos {
class Console;
}

namespace kovalin::rebuild {

inline constexpr std::string_view kSortingLabel = "Sorting files:";
inline constexpr std::string_view kCopyingLabel = "Copying files:";
inline constexpr std::string_view kMovingLabel = "Moving files:";
inline constexpr int kCounterColumn = 15;
// The counter stands right after its label: at the DOS utility's column 15 for its two
// labels, and so for "Moving files:" too.
constexpr int CounterColumn(std::string_view label) { return static_cast<int>(label.size()) + 1; }
static_assert(CounterColumn(kSortingLabel) == kCounterColumn &&
              CounterColumn(kCopyingLabel) == kCounterColumn);
// The status line is rewritten no more often than this.
inline constexpr std::int64_t kStatusInterval = 100;  // milliseconds

// " 7 / 120 " for i = 7 and n = 120: i, "/", n, each in the runtime's number form.
std::string CounterText(Counter i, Counter n);

// Binary units, three significant digits from KiB up: "0 B", "1023 B", "1.00 KiB",
// "12.3 MiB", "412 MiB", "3.10 GiB".
std::string ByteText(std::uint64_t bytes);
// "0:07", "12:34", "1:02:03"; "--:--" when not known.
std::string DurationText(std::optional<std::int64_t> seconds);

struct StatusFigures {
  int pass = 1;  // of 2
  int files_done = 0;
  int files_all = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_all = 0;
  std::int64_t elapsed = 0;  // milliseconds since the pass began
  std::string name;          // the file being moved, printable
};
// A rate from less than this much of a pass says more about the first files' commits
// than about the volume's speed.
inline constexpr std::int64_t kRateSettles = 1000;  // milliseconds
// "pass 1/2  37/120 files  412 MiB/981 MiB  38.2 MiB/s  0:15 left  07 Seventh.mp3",
// cut to `width` characters (0: not cut). Rate and time left come from the pass's
// bytes so far; until the rate settles they are "--".
std::string StatusText(const StatusFigures& figures, int width);

// The label of a pass's counter: "Sorting files:", then "Copying files:", or under
// kovalin's own options with --move "Moving files:".
std::string_view PassLabel(int pass, Screen screen, MoveMethod method);

class PassDisplay {
 public:
  PassDisplay(dos::Console& console, std::string_view label);
  ~PassDisplay();  // ends the log line when redirected
  PassDisplay(const PassDisplay&) = delete;
  PassDisplay& operator=(const PassDisplay&) = delete;
  void Show(Counter i, Counter n);
  // A line for standard error. On the screen it takes the label's row, and the label
  // with its counter moves to the row below, so that the counter stays in place.
  void WriteAbove(std::string_view line);

 private:
  dos::Console& console_;
  std::string_view label_;
  bool screen_;
  std::string last_;
};

// One pass's display in the style asked for. The rebuild tells it when a file starts
// to move and when the pass is past it; a copy's bytes arrive in between.
// What the two passes of one directory share: the status line stays on one row through
// both, and the second ends it with the time taken and the mean rate.
// Under --recursive on a terminal one run spans the whole walk: its row is redrawn for
// each folder, naming it, and the walk ends it.
enum class RunSpan { Folder, Walk };
struct ProgressRun {
  RunSpan span = RunSpan::Folder;
  std::string folder;         // the folder in hand, shown before the name (a walk's)
  std::int64_t started = -1;  // the first pass's start (milliseconds), -1 before it
  std::uint64_t bytes = 0;    // moved in both passes
  int files = 0;              // of the second pass, brought home
  int row = 0;                // the screen row the first pass ended on, 0 for none
};
// "done  3 files  48.0 MiB moved in 0.4 s  120 MiB/s": the files brought home, the bytes
// both passes moved, the time taken and the mean rate.
std::string FinalStatusText(int files, std::uint64_t bytes, std::int64_t milliseconds);
// Ends a walk's run: its row, where nothing came below it, becomes the line of the time
// taken and the mean rate. Nothing when no pass ran.
void EndStatusRun(dos::Console& console, ProgressRun& run);
// "0.4 s" under a minute, "1:05" and "1:02:03" beyond.
std::string TakenText(std::int64_t milliseconds);

class PassProgress {
 public:
  PassProgress(dos::Console& console, ProgressStyle style, int pass, Counter n,
               std::uint64_t bytes_all, MoveMethod method = MoveMethod::Copy,
               ProgressRun* run = nullptr);
  ~PassProgress();
  PassProgress(const PassProgress&) = delete;
  PassProgress& operator=(const PassProgress&) = delete;

  // `shown` is the printable name; `bytes` its size (0 when not known). --verbose names
  // the user's files, never kovalin's own list file.
  void Starting(std::string_view shown, std::uint64_t bytes);
  // Entry i of n is done with, moved or not.
  void Show(Counter i, Counter n);
  // Called from inside a copy with the bytes written so far.
  void CopyProgressed(std::uint64_t bytes_written);

 private:
  void Draw(bool now);
  void WriteAbove(std::string_view line);

  dos::Console& console_;
  const ProgressStyle style_;
  const bool screen_;
  std::optional<PassDisplay> counters_;
  std::optional<CopyWatch> watch_;  // a copy's bytes, for the status line
  StatusFigures figures_;
  std::int64_t started_ = 0;
  std::int64_t last_draw_ = 0;
  bool drawn_ = false;
  std::uint64_t file_bytes_ = 0;       // the size of the file being moved
  std::uint64_t file_written_ = 0;     // of it, copied so far
  std::uint64_t file_checked_at_ = 0;  // the clock was last read at these bytes
  ProgressRun* run_ = nullptr;
};

}  // namespace kovalin::rebuild
