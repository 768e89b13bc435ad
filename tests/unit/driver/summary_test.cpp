// The last line of a run of kovalin's own options.
#include <gtest/gtest.h>

#include "driver/run.h"

namespace kovalin {
namespace {

TEST(Summary, Line) {
  const struct {
    RunTally tally;
    const char* line;
  } rows[] = {
      {{0, 0, 0}, "nothing to order"},
      {{1, 0, 1}, "ordered 1 file in 1 folder"},
      {{123, 0, 4}, "ordered 123 files in 4 folders"},
      {{123, 2, 4}, "ordered 123 files in 4 folders; 2 kept their place, see above"},
      {{0, 1, 1}, "ordered 0 files in 1 folder; 1 kept its place, see above"},
      // A file system that keeps its own order, run on with --force.
      {{5, 0, 1, 1},
       "moved 5 files in 1 folder; 1 folder does not list them in name order, see above"},
      {{9, 0, 3, 2},
       "moved 9 files in 3 folders; 2 folders do not list them in name order, see above"},
  };
  for (const auto& row : rows) EXPECT_EQ(SummaryLine(row.tally), row.line);
}

// A walk cut short by a stop: what it finished, where it stopped, what is held.
TEST(Summary, StoppedWalk) {
  const struct {
    std::vector<FolderEnd> ends;
    const char* line;
    int code;
  } rows[] = {
      {{{"top", 0, true}, {"top/a", 0, true}, {"top/b", 3, true}, {"top/c", 130, false}},
       "the walk was stopped (SIGTERM): 3 folders were finished (top, top/a, top/b); it stopped in "
       "top/c before it moved anything there, and the folders after it were not entered: run "
       "kovalin again to finish",
       1},
      {{{"top", 1, true}},
       "the walk was stopped (SIGTERM): no folder was finished; it stopped in top with files held "
       "in its zk_temp, and the folders after it were not entered: run kovalin again to bring the "
       "held files home and finish",
       1},
      {{{"top", 130, false}},
       "the walk was stopped (SIGTERM): no folder was finished; it stopped in top before it moved "
       "anything there, and the folders after it were not entered: run kovalin again to finish "
       "(nothing was changed)",
       130},
      // Between folders, after folders already in order: nothing was moved anywhere.
      {{{"top", 0, false}, {"top/a", 0, false}},
       "the walk was stopped (SIGTERM): 2 folders were finished (top, top/a); it stopped between "
       "folders, and the folders after it were not entered: run kovalin again to finish (nothing "
       "was changed)",
       130},
  };
  for (const auto& row : rows) {
    const WalkStop stop = WalkStopEnd(row.ends, "SIGTERM");
    EXPECT_EQ(stop.line, row.line);
    EXPECT_EQ(stop.code, row.code) << row.line;
  }
}

}  // namespace
}  // namespace kovalin
