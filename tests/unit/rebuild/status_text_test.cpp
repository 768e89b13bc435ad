// The --progress status line's figures: sizes, durations, rate and time left, and a
// line cut to the terminal's width at a character, never inside one.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "rebuild/progress.h"

namespace kovalin::rebuild {
namespace {

TEST(ByteText, Table) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } rows[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.00 KiB"},
      {1536, "1.50 KiB"},
      {10 * 1024 - 1, "10.0 KiB"},
      {999 * 1024, "999 KiB"},
      {1023 * 1024, "1.00 MiB"},  // a value that would show as 1023 KiB moves up a unit
      {412ull << 20, "412 MiB"},
      {(3ull << 30) + (100ull << 20), "3.10 GiB"},
      {~0ull, "16.0 EiB"},
  };
  for (const auto& row : rows) EXPECT_EQ(ByteText(row.bytes), row.text) << row.bytes;
}

TEST(DurationText, Table) {
  const struct {
    std::optional<std::int64_t> seconds;
    const char* text;
  } rows[] = {
      {0, "0:00"},   {7, "0:07"}, {754, "12:34"}, {3723, "1:02:03"}, {std::nullopt, "--:--"},
      {-1, "--:--"},
  };
  for (const auto& row : rows) EXPECT_EQ(DurationText(row.seconds), row.text);
}

// The last line of a run's status line, and the time in the summary.
TEST(FinalStatusText, Table) {
  const struct {
    int files;
    std::uint64_t bytes;
    std::int64_t milliseconds;
    const char* text;
  } rows[] = {
      {3, 48ull << 20, 14000, "done  3 files  48.0 MiB moved in 14.0 s  3.43 MiB/s"},
      {1, 1000, 0, "done  1 file  1000 B moved in 0.0 s  977 KiB/s"},  // faster than the clock
      {120, 981ull << 20, 75000, "done  120 files  981 MiB moved in 1:15  13.1 MiB/s"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(FinalStatusText(row.files, row.bytes, row.milliseconds), row.text);
  EXPECT_EQ(TakenText(400), "0.4 s");
  EXPECT_EQ(TakenText(59949), "59.9 s");
  EXPECT_EQ(TakenText(3723000), "1:02:03");
}

TEST(StatusText, Table) {
  StatusFigures half{1, 37, 120, 100ull << 20, 300ull << 20, 10000, "07 Seventh.mp3"};
  StatusFigures early = half;
  early.elapsed = kRateSettles - 1;
  StatusFigures done{2, 120, 120, 300ull << 20, 300ull << 20, 20000, ""};
  StatusFigures empty{1, 0, 0, 0, 0, 5000, ""};
  StatusFigures grew = half;  // a file grew during the pass: never a negative time left
  grew.bytes_done = grew.bytes_all + 1;
  const struct {
    StatusFigures figures;
    int width;
    std::string text;
  } rows[] = {
      {half, 0, "pass 1/2  37/120 files  100 MiB/300 MiB  10.0 MiB/s  0:20 left  07 Seventh.mp3"},
      {early, 0, "pass 1/2  37/120 files  100 MiB/300 MiB  --/s  --:-- left  07 Seventh.mp3"},
      {done, 0, "pass 2/2  120/120 files  300 MiB/300 MiB  15.0 MiB/s  0:00 left  "},
      {empty, 0, "pass 1/2  0/0 files  0 B/0 B  --/s  --:-- left  "},
      {grew, 0, "pass 1/2  37/120 files  300 MiB/300 MiB  30.0 MiB/s  0:00 left  07 Seventh.mp3"},
      {half, 72, "pass 1/2  37/120 files  100 MiB/300 MiB  10.0 MiB/s  0:20 left  07 Seven"},
      {half, 9, "pass 1/2 "},
  };
  for (const auto& row : rows) EXPECT_EQ(StatusText(row.figures, row.width), row.text) << row.width;
}

TEST(StatusText, CutsAtACharacterNotInsideOne) {
  StatusFigures figures{1, 1, 2, 0, 0, 0, "\xC3\xA9t\xC3\xA9.mp3"};  // été.mp3
  const std::string full = StatusText(figures, 0);
  const std::string prefix = full.substr(0, full.find("\xC3\xA9"));
  const int prefix_width = static_cast<int>(prefix.size());  // ASCII up to the name
  EXPECT_EQ(StatusText(figures, prefix_width + 1), prefix + "\xC3\xA9");
  EXPECT_EQ(StatusText(figures, prefix_width + 2), prefix + "\xC3\xA9t");
  EXPECT_EQ(StatusText(figures, prefix_width + 3), prefix + "\xC3\xA9t\xC3\xA9");
}

}  // namespace
}  // namespace kovalin::rebuild
