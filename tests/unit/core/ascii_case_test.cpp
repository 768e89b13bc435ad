// DOS's letter case: A-Z and a-z only; the neighbours of both ranges, digits and every
// byte of UTF-8 stay as they are, whatever the locale.
#include "core/ascii_case.h"

#include <gtest/gtest.h>

namespace kovalin {
namespace {

TEST(AsciiCase, OnlyAsciiLettersChange) {
  const struct {
    const char* text;
    const char* lower;
    const char* upper;
  } rows[] = {
      {"", "", ""},
      {"ZK_TEMP.Map", "zk_temp.map", "ZK_TEMP.MAP"},
      {"@AZ[`az{", "@az[`az{", "@AZ[`AZ{"},
      {"Track 07-x.MP3", "track 07-x.mp3", "TRACK 07-X.MP3"},
      {"\xC3\x84pfel \xC3\xA4", "\xC3\x84pfel \xC3\xA4", "\xC3\x84PFEL \xC3\xA4"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(LowerAscii(row.text), row.lower);
    EXPECT_EQ(UpperAscii(row.text), row.upper);
    EXPECT_TRUE(EqualsIgnoringCase(row.lower, row.upper));
  }
  EXPECT_FALSE(EqualsIgnoringCase("\xC4", "\xE4"));
  EXPECT_FALSE(EqualsIgnoringCase("zk_temp", "zk_tem"));
}

}  // namespace
}  // namespace kovalin
