// kvcommand's parsing: command lines with redirection, DIR's and DELTREE's arguments.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "command/parse.h"

namespace kovalin::command {
namespace {

using Words = std::vector<std::string>;

// One command line and the complete value it must parse to: command word, remaining words,
// redirection. The two are compared as a whole, so a leftover word or a stray redirection fails a
// row just as a wrong command does.
struct LineCase {
  const char* text;
  InterpreterLine expected;
};

TEST(CommandLineParse, SplitsCommandWordsAndRedirection) {
  // The short name keeps the rows readable; the append row spells its mode out, and an empty {} in
  // the last place stands for no redirection.
  const RedirectMode T = RedirectMode::truncate;
  const LineCase cases[] = {
      // The program's own three commands.
      {"dir *.* /B /A-D> kovalin.map", {"dir", {"*.*", "/B", "/A-D"}, {T, "kovalin.map"}}},
      {"md zk_temp >nul", {"md", {"zk_temp"}, {T, "nul"}}},
      {"deltree -y zk_temp >nul", {"deltree", {"-y", "zk_temp"}, {T, "nul"}}},
      // Redirection with and without blanks, anywhere on the line, ">>" appends.
      {"dir /b >list", {"dir", {"/b"}, {T, "list"}}},
      {"dir /b>  list", {"dir", {"/b"}, {T, "list"}}},
      {"dir>list /b", {"dir", {"/b"}, {T, "list"}}},
      {"dir /b >>list", {"dir", {"/b"}, {RedirectMode::append, "list"}}},
      {"dir /b > \"a b.txt\"", {"dir", {"/b"}, {T, "a b.txt"}}},
      {"dir /b > sub\\list", {"dir", {"/b"}, {T, "sub/list"}}},
      // Switches run together split into words of their own; so does one after the name.
      {"DIR *.*/b/a-d", {"DIR", {"*.*", "/b", "/a-d"}, {}}},
      {"dir/b", {"dir", {"/b"}, {}}},
      // Blanks and tabs separate; quotes group and go; a ">" in quotes is text.
      {"  md\t\"a b\"  ", {"md", {"a b"}, {}}},
      {"md \"x>y\"", {"md", {"x>y"}, {}}},
      {"md \"\"", {"md", {""}, {}}},
      {"@dir /b", {"dir", {"/b"}, {}}},
      {"", {"", {}, {}}},
      {"   ", {"", {}, {}}},
  };
  for (const LineCase& c : cases) {
    const auto parsed = ParseInterpreterLine(c.text);
    // This has to come before std::get, which throws std::bad_variant_access when the variant
    // holds the other alternative.
    ASSERT_TRUE(std::holds_alternative<InterpreterLine>(parsed)) << c.text;
    EXPECT_EQ(std::get<InterpreterLine>(parsed), c.expected) << c.text;
  }
}

TEST(CommandLineParse, RefusesWhatItCannotCarryOut) {
  // A missing target, a second target, input redirection, a pipe and an unclosed quote all give
  // the same message. Blanks after the ">" do not count as a target.
  for (const char* text :
       {"dir >", "dir /b > ", "dir >a >b", "dir < in", "dir | more", "md \"open", "dir > \"open"}) {
    const auto parsed = ParseInterpreterLine(text);
    ASSERT_TRUE(std::holds_alternative<ParseError>(parsed)) << text;
    EXPECT_EQ(std::get<ParseError>(parsed).message, "Syntax error") << text;
  }
}

TEST(CommandLineParse, NulDeviceInAnyCase) {
  for (const char* t : {"nul", "NUL", "Nul", "nul:", "NUL:"}) EXPECT_TRUE(IsNulDevice(t)) << t;
  // Apart from a closing colon the whole word has to match: an extension, one letter more or less,
  // or a path in front makes it an ordinary name.
  for (const char* t : {"nul.txt", "null", "nu", "./nul", ""}) EXPECT_FALSE(IsNulDevice(t)) << t;
}

TEST(DirArguments, SwitchesInAnyCaseAndOnePattern) {
  struct Case {
    Words words;
    DirOptions expected;
  };
  // Without /a the filter is files_and_directories, while a bare /a gives everything; the colon in
  // /A:-D may be left out. A pattern not given becomes "*.*", and no words at all must equal a
  // default DirOptions.
  const Case cases[] = {
      {{"*.*", "/B", "/A-D"}, {true, AttributeFilter::files_only, "*.*"}},
      {{"/b", "/a-d"}, {true, AttributeFilter::files_only, "*.*"}},
      {{"/A:-D", "/b"}, {true, AttributeFilter::files_only, "*.*"}},
      {{"/ad"}, {false, AttributeFilter::directories_only, "*.*"}},
      {{"/a"}, {false, AttributeFilter::everything, "*.*"}},
      {{"*.txt"}, {false, AttributeFilter::files_and_directories, "*.txt"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseDirArguments(c.words);
    ASSERT_TRUE(std::holds_alternative<DirOptions>(parsed));
    EXPECT_EQ(std::get<DirOptions>(parsed), c.expected);
  }
  // The message repeats the offending word as it was typed, except for a pattern with a folder in
  // front, which is refused without naming it.
  const std::pair<Words, const char*> errors[] = {
      {{"/W"}, "Invalid switch - /W"},     {{"/A-H"}, "Invalid switch - /A-H"},
      {{"/"}, "Invalid switch - /"},       {{"*.*", "x"}, "Too many parameters - x"},
      {{"sub\\*.*"}, "Invalid directory"},
  };
  for (const auto& [words, message] : errors) {
    const auto parsed = ParseDirArguments(words);
    ASSERT_TRUE(std::holds_alternative<ParseError>(parsed)) << message;
    EXPECT_EQ(std::get<ParseError>(parsed).message, message);
  }
}

TEST(DirArguments, PatternsMatchLikeDos) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A missing extension counts as an empty one, so "*.*" takes README and "x.*" takes X but not
  // xy. A "?" needs one character, hence "a?c" refuses ac. For "*a*b" on xxaybzb the first b after
  // the a is not the end of the name, so the matcher must go on to the last b.
  const Case cases[] = {
      {"*.*", "README", true},   {"*.*", ".profile", true},    {"*", "a.b.c", true},
      {"*.txt", "A.TXT", true},  {"*.txt", "a.txt.gz", false}, {"a?c", "abc", true},
      {"a?c", "ac", false},      {"x.*", "X", true},           {"x.*", "xy", false},
      {"*a*b", "xxaybzb", true}, {"*a*b", "xxaybzc", false},   {"letter.txt", "Letter.Txt", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesDosPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(DeltreeArguments, SwitchAndNames) {
  const auto quiet = ParseDeltreeArguments({"-y", "zk_temp"});
  ASSERT_TRUE(std::holds_alternative<DeltreeOptions>(quiet));
  // The parentheses around the expected value are needed: without them the preprocessor would
  // split the macro's arguments at the comma inside the braces.
  EXPECT_EQ(std::get<DeltreeOptions>(quiet), (DeltreeOptions{false, {"zk_temp"}}));
  const auto upper = ParseDeltreeArguments({"a", "/Y", "b"});
  ASSERT_TRUE(std::holds_alternative<DeltreeOptions>(upper));
  EXPECT_EQ(std::get<DeltreeOptions>(upper), (DeltreeOptions{false, {"a", "b"}}));
  const auto asks = ParseDeltreeArguments({"a"});
  ASSERT_TRUE(std::holds_alternative<DeltreeOptions>(asks));
  EXPECT_TRUE(std::get<DeltreeOptions>(asks).ask);

  // No check of the alternative is needed here: had the parser accepted the words, std::get would
  // throw and the test would fail.
  EXPECT_EQ(std::get<ParseError>(ParseDeltreeArguments({"/y"})).message,
            "Required parameter missing");
  EXPECT_EQ(std::get<ParseError>(ParseDeltreeArguments({"/s", "a"})).message,
            "Invalid switch - /s");
}

TEST(DeltreeArguments, OnlyNamesInTheCurrentDirectory) {
  for (const char* name : {"zk_temp", "a b", ".hidden", "..x", "x.."})
    EXPECT_FALSE(DeltreeNameProblem(name)) << name;
  // Refused are the empty name, the dot names, either kind of slash, a drive letter and wildcards.
  // Dots at the start or end of a longer name, as in "..x" above, are harmless.
  for (const char* name : {"", ".", "..", "/tmp", "\\x", "a/b", "a\\b", "../x", "..\\x", "c:x",
                           "C:\\", "*", "zk_t?mp"}) {
    EXPECT_TRUE(DeltreeNameProblem(name)) << name;
  }
}

}  // namespace
}  // namespace kovalin::command
