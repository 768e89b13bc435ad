// Reading the terminal's answer to the cursor request, keys typed ahead around it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/terminal_report.h"

namespace {

using kovalin::dos::CursorPosition;
using kovalin::dos::ParseCursorReport;

TEST(ParseCursorReport, FindsTheLastCompleteAnswer) {
  struct Row {
    std::string bytes;
    std::optional<CursorPosition> expected;
  };
  const Row rows[] = {
      {"\x1b[25;1R", CursorPosition{25, 1}},
      {"\x1b[3;80R", CursorPosition{3, 80}},
      {"ls -l\r\x1b[12;7R", CursorPosition{12, 7}},  // typed ahead
      {"\x1b[12;7Rcd", CursorPosition{12, 7}},       // typed after
      {"\x1b[1;1R\x1b[9;9R", CursorPosition{9, 9}},  // a late answer, then ours
      {"\x1b[A\x1b[5;6R", CursorPosition{5, 6}},     // an arrow key first
      {"\x1b[25;1", std::nullopt},                   // not complete yet
      {"\x1b[25R", std::nullopt},
      {"\x1b[;5R", std::nullopt},
      {"\x1b[0;5R", std::nullopt},
      {"\x1b[5;0R", std::nullopt},
      {"\x1b[123456;1R", std::nullopt},
      {"[25;1R", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    const std::optional<CursorPosition> got = ParseCursorReport(row.bytes);
    ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.bytes.substr(1);
    if (got) {
      EXPECT_EQ(got->row, row.expected->row) << row.bytes.substr(1);
      EXPECT_EQ(got->column, row.expected->column) << row.bytes.substr(1);
    }
  }
}

// Late answers are counted off one by one as they are read.
TEST(CursorReport, CountsTheCompleteReports) {
  const struct {
    std::string bytes;
    int count;
  } rows[] = {
      {"", 0},
      {"\x1b[25;1", 0},  // half an answer
      {"\x1b[25;1R", 1},
      {"\x1b[1;1R\x1b[9;9R", 2},         // a late answer, then ours
      {"a\x1b[1;1Rb\x1b[A\x1b[9;9", 1},  // keys and an arrow around them
      {"\x1b[0;5R\x1b[5;0R\x1b[;5R", 0},
  };
  for (const auto& row : rows)
    EXPECT_EQ(kovalin::dos::CountCursorReports(row.bytes), row.count) << row.bytes;
}

}  // namespace
