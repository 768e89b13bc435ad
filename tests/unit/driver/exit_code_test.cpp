// The exit codes: each means one thing, and the README and the manual page list
// exactly the table's codes.
#include "driver/exit_code.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "driver/command_line.h"

namespace kovalin {
namespace {

std::set<int> TableCodes(std::optional<ExitSource> source = std::nullopt) {
  std::set<int> codes;
  for (const ExitMeaning& row : kExitMeanings) {
    if (!source || row.source == *source) codes.insert(row.code);
  }
  return codes;
}

// Every error number the failure report knows, by the exit code it ends the run with.
std::set<int> ReportExitCodes() {
  std::set<int> codes;
  for (int number = 0; number < 256; ++number) {
    const auto error = static_cast<RuntimeError>(number);
    if (Message(error) != Message(static_cast<RuntimeError>(0))) codes.insert(ExitCodeOf(error));
  }
  return codes;
}

TEST(ExitCodes, EachCodeOneMeaning) {
  int previous = -1;
  for (const ExitMeaning& row : kExitMeanings) {
    EXPECT_GT(row.code, previous) << "listed twice or out of order: " << row.code;
    previous = row.code;
    EXPECT_FALSE(row.meaning.empty()) << row.code;
  }
  // A failure report never ends with a code that kovalin gives a meaning of its own,
  // and a row that tells of a report is one a report ends with.
  const std::set<int> reports = ReportExitCodes();
  ASSERT_GT(reports.size(), 10u);
  for (const int code : TableCodes(ExitSource::Own)) EXPECT_EQ(reports.count(code), 0u) << code;
  for (const int code : TableCodes(ExitSource::Report)) EXPECT_EQ(reports.count(code), 1u) << code;
  EXPECT_EQ(ExitCodeOf(RuntimeError::FileNotFound), 53);
  EXPECT_EQ(ExitCodeOf(RuntimeError::PermissionDenied), Code(Exit::PermissionDeniedReport));
}

TEST(ExitCodes, HelpShowsTheTable) {
  const std::string help = HelpText();
  const std::size_t table = help.find("\nExit status:\n");
  ASSERT_NE(table, std::string::npos);
  for (const ExitMeaning& row : kExitMeanings) {
    const std::string first_line(row.meaning.substr(0, row.meaning.find('\n')));
    EXPECT_NE(help.find("\n " + std::to_string(row.code) + "  " + first_line + "\n", table),
              std::string::npos)
        << row.code;
  }
}

std::string Read(const std::string& path) {
  std::ifstream in(std::string(KOVALIN_SOURCE_DIR) + "/" + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text from the line `start` to the next line that begins with `next`.
std::string Section(const std::string& text, const std::string& start, const std::string& next) {
  const std::size_t from = text.find("\n" + start + "\n");
  if (from == std::string::npos) return {};
  const std::size_t to = text.find("\n" + next, from + start.size() + 2);
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The codes of a section's entries: `pattern` catches a first and, for a range, a last.
std::set<int> CodesIn(const std::string& section, const std::regex& pattern) {
  std::set<int> codes;
  for (std::sregex_iterator it(section.begin(), section.end(), pattern), end; it != end; ++it) {
    const int first = std::stoi((*it)[1]);
    const int last = (*it)[2].length() > 0 ? std::stoi((*it)[2]) : first;
    for (int code = first; code <= last; ++code) codes.insert(code);
  }
  return codes;
}

TEST(ExitCodes, ReadmeAndManualListTheTable) {
  const std::string readme = Section(Read("README.md"), "## Exit codes", "## ");
  ASSERT_FALSE(readme.empty());
  // "- 3: ..." and "- 20 to 24, with ...".
  EXPECT_EQ(CodesIn(readme, std::regex(R"(\n- (\d+)(?: to (\d+))?[:,])")), TableCodes());

  const std::string manual = Section(Read("man/kovalin.1.in"), ".SH EXIT STATUS", ".SH ");
  ASSERT_FALSE(manual.empty());
  EXPECT_EQ(CodesIn(manual, std::regex(R"(\n\.TP\n\.B (\d+)()(?=\n))")), TableCodes());
}

}  // namespace
}  // namespace kovalin
