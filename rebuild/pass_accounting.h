#pragma once
// What the two passes tell and count beside the moves themselves: the sizes a display
// that counts bytes needs, the notes on how a file travelled, and the counters' figures.
#include <cstdint>
#include <string>
#include <vector>

#include "core/file_table.h"
#include "core/fixed_names.h"
#include "core/progress_style.h"
#include "rebuild/mover.h"
#include "rebuild/notes.h"
#include "rebuild/plan.h"

namespace kovalin::rebuild {

// The sizes of the files the plan moves, by plan entry, for a display that counts
// bytes; 0 where not known.
using Sizes = std::vector<std::uint64_t>;
Sizes MeasurePlan(const std::vector<PlannedEntry>& plan);

// What the user should know of how a file travelled: a rename where a copy would have
// lost something, or what a copy could not keep.
void NoteTravel(Notes& notes, const std::string& shown, const MoveOutcome& moved);

// What the counters count. The run with no options counts the table's slots, its list
// file among them, as the DOS utility did; kovalin's own options count the user's
// entries alone.
class PassCount {
 public:
  PassCount(const std::vector<PlannedEntry>& plan, Counter last, Screen screen)
      : screen_(screen), all_(last) {
    if (screen_ == Screen::Original) return;
    int users = 0;
    for (const PlannedEntry& entry : plan) users += entry.disk_name != kListFileName ? 1 : 0;
    all_ = static_cast<Counter>(users);
  }
  Counter all() const { return all_; }
  // The counter once the pass is past `entry`.
  Counter After(const PlannedEntry& entry) {
    if (screen_ == Screen::Original) return static_cast<Counter>(entry.slot);
    if (entry.disk_name != kListFileName) ++done_;
    return static_cast<Counter>(done_);
  }

 private:
  Screen screen_;
  Counter all_;
  int done_ = 0;
};

}  // namespace kovalin::rebuild
