// The failure report's text and the address that identifies the failing statement.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "driver/failure_report.h"

namespace kovalin {
namespace {

TEST(FailureReport, FormAndAddress) {
  // The two calls must stand on different source lines, because the last check in this test
  // expects their line halves to differ.
  const Failure first = Fail(RuntimeError::InputPastEndOfFile);
  const Failure second = Fail(RuntimeError::PathFileAccessError);
  const std::string a = FailureReportText(first);
  const std::string b = FailureReportText(second);

  // Two blanks before "at": the module name is padded to eight characters.
  const std::regex form("\nInput past end of file in module KOVALIN  at address "
                        "([0-9A-F]{4}):([0-9A-F]{4})\n");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(a, parts, form)) << a;
  EXPECT_EQ(std::stoi(parts[2].str(), nullptr, 16), static_cast<int>(first.where.line()));
  ASSERT_TRUE(std::regex_match(b, std::regex("\nPath/File access error in module KOVALIN  "
                                             "at address [0-9A-F]{4}:[0-9A-F]{4}\n")))
      << b;

  // Same file, other statement: only the line half differs.
  EXPECT_EQ(a.substr(a.size() - 11, 5), b.substr(b.size() - 11, 5));
  // The text ends in XXXX:YYYY and a newline, ten characters, so size - 11 starts at the blank
  // before the file half and size - 5 at the line half.
  EXPECT_NE(a.substr(a.size() - 5), b.substr(b.size() - 5));
}

TEST(FailureReport, FileIdIgnoresTheFoldersAndTellsTheProgramsFilesApart) {
  EXPECT_EQ(SourceFileId("/work/main/listing/list_reader.cpp"), SourceFileId("list_reader.cpp"));
  EXPECT_EQ(SourceFileId("/elsewhere/listing/list_reader.cpp"), SourceFileId("list_reader.cpp"));

  // Maps an id to the first file name that gave it; emplace keeps the earlier entry, so the
  // message for a clash can name both files.
  std::map<std::uint16_t, std::string> seen;
  for (const char* folder : {"driver", "listing", "sort", "rebuild", "filesvc", "platform"}) {
    const std::filesystem::path dir = std::filesystem::path(KOVALIN_SOURCE_DIR) / folder;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
      // The id is taken from the bare name, so two files of the same name in different folders
      // clash here just as two names sharing one 16-bit id do. A header and its .cpp count as two
      // names.
      const auto [at, fresh] = seen.emplace(SourceFileId(name), name);
      EXPECT_TRUE(fresh) << name << " has the id of " << at->second;
    }
  }
}

}  // namespace
}  // namespace kovalin
