// A line of standard error wrapped to the terminal: at blanks, short of the last
// column, the rows after the first indented.
#include <gtest/gtest.h>

#include <string>

#include "rebuild/notes.h"

namespace kovalin::rebuild {
namespace {

TEST(Notes, WrapToWidth) {
  const struct {
    const char* line;
    int width;
    const char* wrapped;
  } rows[] = {
      {"kovalin: short", 80, "kovalin: short"},
      {"kovalin: short", 0, "kovalin: short"},
      {"aaa bbb ccc", 12, "aaa bbb ccc"},     // 11 characters fit in 11 columns
      {"aaa bbb ccc", 11, "aaa bbb\n  ccc"},  // the last column stays empty
      {"aaa bbb ccc ddd", 10, "aaa bbb\n  ccc ddd"},
      {"aaaaaaaaaaaa bb", 6, "aaaaaaaaaaaa\n  bb"},  // a long word stands alone
  };
  for (const auto& row : rows) {
    EXPECT_EQ(WrapToWidth(row.line, row.width), row.wrapped) << row.line << " / " << row.width;
  }
}

}  // namespace
}  // namespace kovalin::rebuild
