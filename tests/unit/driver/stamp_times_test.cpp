// The times --stamp-times gives: oldest first, two seconds apart, the last at the run's time.
#include "driver/stamp_times.h"

#include <gtest/gtest.h>

namespace kovalin {
namespace {

TEST(StampTimes, OldestFirstTwoSecondsApartEndingAtTheRunsTime) {
  EXPECT_EQ(StampTimesOf(3, 1000), (std::vector<std::int64_t>{996, 998, 1000}));
  // FAT keeps even seconds: an odd time would make two files share a stamp.
  EXPECT_EQ(StampTimesOf(3, 1001), (std::vector<std::int64_t>{996, 998, 1000}));
  EXPECT_EQ(StampTimesOf(2, -3), (std::vector<std::int64_t>{-6, -4}));
  EXPECT_TRUE(StampTimesOf(0, 1000).empty());
}

}  // namespace
}  // namespace kovalin
