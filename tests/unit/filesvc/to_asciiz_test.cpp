// The conversion of a counted name into a NUL-terminated buffer, at its limits.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "filesvc/to_asciiz.h"

namespace kovalin::filesvc {
namespace {

TEST(ToAsciiz, CopiesUpToNulOrLengthOrTheLongestNameAndTerminates) {
  const std::string x79(kMaxNameLength, 'x');
  struct Row {
    std::string name;
    std::string expected;
  };
  const Row rows[] = {
      {"A", "A"},
      {"LETTER.TXT", "LETTER.TXT"},
      {"zk_temp\\LETTER.   ", "zk_temp\\LETTER.   "},  // blanks pass through to DOS
      {std::string("ab\0cd", 5), "ab"},                // stops at a NUL
      {std::string("\0ab", 3), ""},
      {x79, x79},
      {x79 + "y", x79},
      {x79 + std::string(21, 'y'), x79},
      {std::string(100, 'y'), std::string(100, 'y')},  // a long name passes whole
  };
  for (const Row& row : rows) {
    std::array<char, kNameBufferSize> buffer;
    buffer.fill('#');
    const std::string_view converted = ToAsciiz(row.name, buffer);
    EXPECT_EQ(converted, row.expected) << row.name;
    EXPECT_EQ(converted.data(), buffer.data());
    EXPECT_EQ(buffer[row.expected.size()], '\0') << row.name;
  }
}

}  // namespace
}  // namespace kovalin::filesvc
