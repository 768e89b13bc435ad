// Rules that more than one step relies on, each with one home: the same inputs through
// every caller, so that no caller can drift from the others.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "command/interpreter.h"
#include "command/parse.h"
#include "core/ascii_case.h"
#include "core/fixed_names.h"
#include "filesvc/to_asciiz.h"
#include "driver/driver.h"
#include "listing/list_reader.h"
#include "platform/dos_names.h"
#include "platform/files.h"
#include "platform/bare_listing.h"
#include "scratch.h"
#include "rebuild/names.h"

namespace kovalin {
namespace {

// The blank-extension rule: the DOS layer, the rebuild's on-disk name and the name
// parse all answer alike, ".   ", ". " and "." included.
TEST(SharedRules, BlankExtension) {
  const struct {
    const char* name;
    const char* on_disk;
  } rows[] = {
      {"README.   ", "README"},
      {"NAME.", "NAME"},
      {"A.TAR.GZ", "A.TAR.GZ"},
      {".PROFILE", ".PROFILE"},
      {".   ", ".   "},
      {". ", ". "},
      {".", "."},
      {"..", ".."},
      {"a. b", "a. b"},
      {"x.y.  ", "x.y"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(dos::DropBlankExtension(row.name), row.on_disk);
    EXPECT_EQ(rebuild::OnDiskName(row.name), row.on_disk);
    EXPECT_EQ(rebuild::OnDiskName(HeldPath(row.name)), HeldPath(row.on_disk));
    const auto parsed = dos::ParseDosName(HeldPath(row.name));
    if (std::string_view(row.on_disk) != "..") {
      ASSERT_TRUE(parsed.ok());
      EXPECT_EQ(parsed.value().last, row.on_disk);
    }
  }
}

// The services' name buffer: the file services' conversion and the rebuild's names cut
// at the same place.
TEST(SharedRules, NameBuffer) {
  const std::string longest(filesvc::kMaxNameLength, 'n');
  const struct {
    std::string name;
    std::string kept;
  } rows[] = {
      {"LETTER.TXT", "LETTER.TXT"},
      {longest, longest},
      {longest + "x", longest},
      {std::string("ab\0c", 4), "ab"},
  };
  for (const auto& row : rows) {
    std::array<char, filesvc::kNameBufferSize> buffer{};
    EXPECT_EQ(filesvc::ToAsciiz(row.name, buffer), row.kept);
    EXPECT_EQ(filesvc::AsciizName(row.name), row.kept);
    EXPECT_EQ(rebuild::DosName(row.name), row.kept);
  }
  EXPECT_EQ(rebuild::HeldName("LETTER.TXT"), "zk_temp\\LETTER.TXT");
  EXPECT_EQ(rebuild::HeldName(longest), rebuild::DosName("zk_temp\\" + longest));
}

TEST(SharedRules, CaseFolding) {
  EXPECT_TRUE(EqualsIgnoringCase("ZK_TEMP", "zk_temp"));
  EXPECT_FALSE(EqualsIgnoringCase("zk_temp", "zk_tem"));
  EXPECT_FALSE(EqualsIgnoringCase("\xC4", "\xE4"));  // ASCII only, whatever the locale
  EXPECT_TRUE(command::EqualsIgnoringCase("DeLtReE", "deltree"));
  EXPECT_TRUE(command::MatchesDosPattern("letter.txt", "Letter.Txt"));
}

// Items of an earlier run's list file, as the recovery reads them: the reader's own
// items, empty lines skipped, nothing after a Ctrl-Z.
TEST(SharedRules, ListItemsAreTheReadersItems) {
  EXPECT_EQ(ReadItems("A.TXT\r\nB\r\n\r\nC,D.X\r\n\x1a"
                      "E\r\n"),
            (std::vector<std::string>{"A.TXT", "B", "C", "D.X"}));
  EXPECT_EQ(ReadItems("\"x, y.mp3\"\r\nz\r\n"), (std::vector<std::string>{"x, y.mp3", "z"}));
  EXPECT_TRUE(ReadItems("").empty());
}

// Each name DIR lists comes back from the list reader whole, as one item and the
// table's DiskName, and with the sort key the reader's split gives the whole name.
TEST(SharedRules, ListedNamesReadBackWhole) {
  const struct {
    const char* name;
    const char* line;  // nullptr: not listed
  } rows[] = {
      {"LETTER.TXT", "LETTER.TXT\r\n"},
      {"Mr. Jones - Song.mp3", "Mr. Jones - Song.mp3\r\n"},
      {"Hello, World.mp3", "\"Hello, World.mp3\"\r\n"},
      {" leading.mp3", "\" leading.mp3\"\r\n"},
      {"trailing.mp3 ", "\"trailing.mp3 \"\r\n"},
      {"Song .mp3", "Song .mp3\r\n"},
      {"01. First.mp3", "01. First.mp3\r\n"},
      {"\ttab", "\"\ttab\"\r\n"},
      {"\"Quoted\" song.mp3", "\t\"Quoted\" song.mp3\r\n"},
      {"say \"hi\".mp3", "say \"hi\".mp3\r\n"},
      {"\"a\", b", nullptr},
      {" \"a\"", nullptr},
      {"   ", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string line;
    ASSERT_EQ(dos::AppendBareLine(line, row.name), row.line != nullptr);
    if (row.line == nullptr) continue;
    EXPECT_EQ(line, row.line);
    FileTable table;
    const Outcome<Counter> count = ParseFileList(line + "LAST\r\n", table);
    ASSERT_TRUE(count.ok());
    ASSERT_EQ(count.value(), 2);
    EXPECT_EQ(table[1].DiskName, row.name);
    const FileNameParts parts = SplitFileName(row.name);
    EXPECT_EQ(table[1].BaseName, parts.base_name);
    EXPECT_EQ(table[1].Extension, parts.extension);
    EXPECT_EQ(table[2].DiskName, "LAST");
  }
}

// One rule decides which names DIR writes and which the dry run expects in the list
// file: the same rows through both.
TEST(BareListing, NamesThatCannotStandOnOneLine) {
  const auto dry_run_lists = [](const std::string& name) {
    return !ListingBytes({{name, dos::EntryKind::File}}).empty();
  };
  for (const std::string& name :
       std::vector<std::string>{"a\rb", "a\nb", "a\x1a", std::string("a\0b", 3), ""}) {
    EXPECT_FALSE(dos::FitsOnOneLine(name));
    EXPECT_FALSE(dry_run_lists(name));
  }
  for (const char* name : {"a b", "a,b", "\"q\"", ".x", "\t"}) {
    EXPECT_TRUE(dos::FitsOnOneLine(name)) << name;
    EXPECT_TRUE(dry_run_lists(name)) << name;
  }
  for (const char* name : {"a b", ".x", "a\"b"}) {
    std::string line;
    EXPECT_TRUE(dos::AppendBareLine(line, name));
    EXPECT_EQ(line, std::string(name) + "\r\n");
  }
}

// A line of the list file: the one rule under kvcommand's DIR and the dry run's
// listing, on the same names.
using BareLineRule = testing::ScratchDirectoryTest;

TEST_F(BareLineRule, KvcommandsDirWritesWhatTheDryRunExpects) {
  for (const char* name : {"a b", "a,b", "\"q\"", ".x", "\t", "README"})
    testing::WriteFile(name, "x");
  testing::WriteFile("x\ry", "x");
  const auto entries = dos::ListDirectory("");
  ASSERT_TRUE(entries.ok());
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in;
  ASSERT_EQ(command::RunCommandLine("dir /B /A-D", out, err, in), 0) << err.str();
  EXPECT_EQ(out.str(), ListingBytes(entries.value()));
  EXPECT_EQ(out.str().find("x\ry"), std::string::npos);
}

}  // namespace
}  // namespace kovalin
