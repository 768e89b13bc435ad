// The image mode's name converters: UTF-16 and code page 437 to UTF-8, and a name asked
// for back to UTF-16, with the cases a hostile volume or a command line can hold.
#include "image/names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kovalin::image {
namespace {

TEST(ImageNames, Utf16ToUtf8) {
  struct Row {
    const char* what;
    std::u16string units;
    std::string utf8;
  };
  // A high and a low surrogate join into one code point: D83C DFB5 gives 0x10000 + (0x3C << 10) +
  // 0x3B5 = 0x1F3B5, four bytes. An unpaired one becomes U+FFFD (EF BF BD) and its neighbours
  // survive. Literals are split before "b" because \xbd would otherwise take it as another hex
  // digit.
  const std::vector<Row> rows = {
      {"ASCII", u"Track 1.mp3", "Track 1.mp3"},
      {"two and three bytes", u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
      {"a pair", u"\U0001F3B5", "\xf0\x9f\x8e\xb5"},
      {"a high surrogate alone", std::u16string{u'a', char16_t{0xD83C}, u'b'},
       "a\xef\xbf\xbd"
       "b"},
      {"a low surrogate alone", std::u16string{char16_t{0xDFB5}}, "\xef\xbf\xbd"},
      {"a high surrogate last", std::u16string{u'a', char16_t{0xD83C}}, "a\xef\xbf\xbd"},
      {"two highs, then a low",
       std::u16string{char16_t{0xD83C}, char16_t{0xD83C}, char16_t{0xDFB5}},
       "\xef\xbf\xbd\xf0\x9f\x8e\xb5"},
      {"the last unit", std::u16string{char16_t{0xFFFF}}, "\xef\xbf\xbf"},
  };
  for (const Row& row : rows) EXPECT_EQ(Utf8OfUtf16(row.units), row.utf8) << row.what;
}

TEST(ImageNames, Utf8ToUtf16) {
  struct Row {
    const char* what;
    std::string utf8;
    // Empty when the whole name is refused: "a\xc3" must not yield the "a" before the fault.
    std::optional<std::u16string> units;
  };
  // F4 90 80 80 would decode to 0x110000, one past the last code point. C0 AF and E0 80 AF both
  // spell 0x2F, so accepting them would let a slash in disguised.
  const std::vector<Row> rows = {
      {"ASCII", "Music", u"Music"},
      {"two and three bytes", "\xc3\x89t\xc3\xa9\xe2\x82\xac", u"\u00c9t\u00e9\u20ac"},
      {"four bytes, a pair", "\xf0\x9f\x8e\xb5", u"\U0001F3B5"},
      {"the last code point", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
      {"past the last", "\xf4\x90\x80\x80", std::nullopt},
      {"overlong slash", "\xc0\xaf", std::nullopt},
      {"overlong in three", "\xe0\x80\xaf", std::nullopt},
      {"a surrogate", "\xed\xa0\x80", std::nullopt},
      {"cut short", "a\xc3", std::nullopt},
      {"a lone continuation", "\x80", std::nullopt},
      {"Latin-1, not UTF-8", "\xe9t\xe9", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(Utf16OfUtf8(row.utf8), row.units) << row.what;
}

TEST(ImageNames, OemToUtf8) {
  struct Row {
    std::string bytes;
    std::string utf8;
  };
  // ASCII bytes stay as they are; 0x80 becomes U+00C7, hence C3 87.
  const std::vector<Row> rows = {
      {"\x80"
       "BC",
       "\xc3\x87"
       "BC"},                    // Ç
      {"\xe1", "\xc3\x9f"},      // ß
      {"\x9e", "\xe2\x82\xa7"},  // ₧
      {"\xb0\xdb", "\xe2\x96\x91\xe2\x96\x88"},
      {"\xff", "\xc2\xa0"},  // no-break space
      {"A~1", "A~1"},
  };
  for (const Row& row : rows) EXPECT_EQ(Utf8OfOem(row.bytes), row.utf8) << row.bytes;
}

}  // namespace
}  // namespace kovalin::image
