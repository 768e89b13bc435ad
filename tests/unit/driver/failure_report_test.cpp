// The failure report's text and the address that identifies the failing statement.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "driver/failure_report.h"

namespace kovalin {
namespace {

// "SSSS:LLLL" in upper-case hexadecimal: the address as the report shows it.
bool IsAddress(const std::string& text) {
  // The length is tested first, so text[4] exists: four digits, a colon and four digits make nine.
  if (text.size() != 9 || text[4] != ':') return false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (k == 4) continue;
    const char c = text[k];
    // Lower-case digits fail: "12AB:00FF" is an address, "12ab:00ff" is not.
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The two failures must stay on separate lines, since the address carries the line of the Fail
// call and the last check wants the two to differ.
TEST(FailureReport, FormAndAddress) {
  const Failure first = Fail(RuntimeError::InputPastEndOfFile);
  const Failure second = Fail(RuntimeError::PathFileAccessError);
  const std::string a = FailureReportText(first);
  const std::string b = FailureReportText(second);

  // Two blanks before "at": the module name is padded to eight characters.
  const std::string head_a = "\nInput past end of file in module KOVALIN  at address ";
  const std::string head_b = "\nPath/File access error in module KOVALIN  at address ";
  // Ten more characters: the nine of the address and the line feed. The cuts below rely on this
  // length, hence ASSERT.
  ASSERT_EQ(a.size(), head_a.size() + 10) << a;
  EXPECT_EQ(a.substr(0, head_a.size()), head_a);
  EXPECT_TRUE(IsAddress(a.substr(head_a.size(), 9))) << a;
  EXPECT_EQ(a.back(), '\n');
  EXPECT_EQ(std::stoi(a.substr(head_a.size() + 5, 4), nullptr, 16),
            static_cast<int>(first.where.line()));
  ASSERT_EQ(b.size(), head_b.size() + 10) << b;
  EXPECT_EQ(b.substr(0, head_b.size()), head_b);
  EXPECT_TRUE(IsAddress(b.substr(head_b.size(), 9))) << b;

  // Same file, other statement: only the line half differs.
  EXPECT_EQ(a.substr(head_a.size(), 5), b.substr(head_b.size(), 5));
  EXPECT_NE(a.substr(head_a.size() + 5), b.substr(head_b.size() + 5));
}

TEST(FailureReport, FileIdIgnoresTheFoldersAndTellsTheProgramsFilesApart) {
  EXPECT_EQ(SourceFileId("/work/main/listing/list_reader.cpp"), SourceFileId("list_reader.cpp"));
  EXPECT_EQ(SourceFileId("/elsewhere/listing/list_reader.cpp"), SourceFileId("list_reader.cpp"));

  std::map<std::uint16_t, std::string> seen;
  // The folders are not searched recursively, so a new source folder must be added here to be
  // covered.
  for (const char* folder : {"driver", "listing", "sort", "rebuild", "filesvc", "platform"}) {
    const std::filesystem::path dir = std::filesystem::path(KOVALIN_SOURCE_DIR) / folder;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
      // On a clash emplace keeps the earlier entry, so at->second names the file that already has
      // this id.
      const auto [at, fresh] = seen.emplace(SourceFileId(name), name);
      EXPECT_TRUE(fresh) << name << " has the id of " << at->second;
    }
  }
}

}  // namespace
}  // namespace kovalin
