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

}  // namespace
}  // namespace kovalin
