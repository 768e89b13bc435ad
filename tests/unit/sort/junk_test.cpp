// The names operating systems leave, and where the orders put them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sort/collation.h"
#include "sort/junk.h"
#include "sort/order.h"

namespace kovalin {
namespace {

// Most junk rows sit beside a name that differs in one thing only: the kind, the letter case or
// some added text. An exact row must match the whole name, and a prefix row needs at least one
// more character, so ".Trash-1000" is junk as a folder, while ".Trash-" is not, nor is a file
// called ".Trash-1000".
TEST(Junk, NamesByTheTableOnly) {
  struct Row {
    const char* name;
    ItemKind kind;
    bool junk;
  };
  const Row rows[] = {
      {"._01 Intro.mp3", ItemKind::File, true},
      {"._", ItemKind::File, false},  // a prefix alone is a name of the user's
      {"._Album", ItemKind::Folder, false},
      {"_01 Intro.mp3", ItemKind::File, false},
      {".DS_Store", ItemKind::File, true},
      {".ds_store", ItemKind::File, true},  // FAT names compare without case
      {".DS_Store.mp3", ItemKind::File, false},
      {".DS_Store", ItemKind::Folder, false},
      {".Spotlight-V100", ItemKind::Folder, true},
      {".Spotlight-V100", ItemKind::File, false},  // a file of that name is not the index
      {".fseventsd", ItemKind::Folder, true},
      {".Trashes", ItemKind::Folder, true},
      {"Thumbs.db", ItemKind::File, true},
      {"THUMBS.DB", ItemKind::File, true},
      {"Thumbs.db.mp3", ItemKind::File, false},
      {"desktop.ini", ItemKind::File, true},
      {"System Volume Information", ItemKind::Folder, true},
      {"$RECYCLE.BIN", ItemKind::Folder, true},
      {".Trash-1000", ItemKind::Folder, true},
      {".Trash-", ItemKind::Folder, false},
      {".Trash-1000", ItemKind::File, false},
      {"01 Thumbs.db", ItemKind::File, false},
      {"Desktop", ItemKind::Folder, false},
  };
  for (const Row& row : rows) EXPECT_EQ(IsJunk(row.name, row.kind), row.junk) << row.name;
}

// Asks the matcher about the table's own rows. A prefix row gets an "x" appended, because the bare
// prefix is not junk and the check would fail on it.
TEST(Junk, EveryRowNamesWhoLeavesIt) {
  for (const JunkName& row : JunkNames()) {
    EXPECT_FALSE(row.name.empty());
    EXPECT_FALSE(row.left_by.empty()) << row.name;
    EXPECT_TRUE(
        IsJunk(std::string(row.name) + (row.match == JunkMatch::Prefix ? "x" : ""), row.kind))
        << row.name;
  }
}

// ArrangeItems gives indexes into the items, not the items themselves. Folders get a "/" here so
// that an expected list shows the kind as well as the place.
std::vector<std::string> Arranged(const std::vector<OrderItem>& items, const Ordering& ordering) {
  const Expected<Collator, std::string> collator = Collator::Open("");
  EXPECT_TRUE(collator.ok()) << collator.error();
  std::vector<std::string> out;
  for (const std::size_t k : ArrangeItems(items, ordering, &collator.value())) {
    out.push_back(items[k].name + (items[k].kind == ItemKind::Folder ? "/" : ""));
  }
  return out;
}

// A Mac-filled stick: every order put the metadata first.
const std::vector<OrderItem> kMacStick = {
    {"._02 Song.mp3", ItemKind::File}, {"02 Song.mp3", ItemKind::File},
    {".DS_Store", ItemKind::File},     {"._01 Intro.mp3", ItemKind::File},
    {"01 Intro.mp3", ItemKind::File},  {".Spotlight-V100", ItemKind::Folder},
    {"Bonus", ItemKind::Folder},       {"b-side.mp3", ItemKind::File, 0, {}, Group::Last}};

// Junk comes after everything else, even after b-side.mp3, which is in Group::Last, and after the
// folders when those go last. Inside the junk the folder place and the key hold again:
// .Spotlight-V100 leads its files.
TEST(Junk, GoesAfterEveryOtherEntryInTheChosenOrder) {
  Ordering ordering;
  ordering.key = OrderKey::Natural;
  ordering.folders = FolderPlace::First;
  EXPECT_EQ(Arranged(kMacStick, ordering),
            (std::vector<std::string>{"Bonus/", "01 Intro.mp3", "02 Song.mp3", "b-side.mp3",
                                      ".Spotlight-V100/", "._01 Intro.mp3", "._02 Song.mp3",
                                      ".DS_Store"}));
  // Reverse turns the names round inside each block but leaves the blocks where they are:
  // b-side.mp3 still follows the other files, and the junk still ends the list.
  ordering.direction = Direction::Reverse;
  ordering.folders = FolderPlace::Last;
  EXPECT_EQ(
      Arranged(kMacStick, ordering),
      (std::vector<std::string>{"02 Song.mp3", "01 Intro.mp3", "b-side.mp3", "Bonus/", ".DS_Store",
                                "._02 Song.mp3", "._01 Intro.mp3", ".Spotlight-V100/"}));
}

// With Keep the junk names sort by their bytes like the rest: "." (0x2E) comes before "0" (0x30),
// so they lead the list.
TEST(Junk, KeptAsNamesWhenAsked) {
  Ordering ordering;
  ordering.key = OrderKey::Name;
  ordering.folders = FolderPlace::Mixed;
  ordering.junk = JunkPlace::Keep;
  EXPECT_EQ(
      Arranged(kMacStick, ordering),
      (std::vector<std::string>{".DS_Store", ".Spotlight-V100/", "._01 Intro.mp3", "._02 Song.mp3",
                                "01 Intro.mp3", "02 Song.mp3", "Bonus/", "b-side.mp3"}));
}

}  // namespace
}  // namespace kovalin

namespace kovalin {
namespace {

// The README lists the table, row for row: "| `NAME` (file) |" or "| `PREFIX*` (folder) |".
TEST(Junk, TheReadmeListsTheTable) {
  std::ifstream readme(std::string(KOVALIN_SOURCE_DIR) + "/README.md");
  const std::string text((std::istreambuf_iterator<char>(readme)),
                         std::istreambuf_iterator<char>());
  // A README that cannot be opened reads as empty text. Stopping here gives one clear failure
  // instead of one for each row of the table.
  ASSERT_FALSE(text.empty());
  // Rows of the README's junk table, as many as the program's.
  std::size_t listed = 0;
  const std::regex junk_row(R"(^\| `[^`]+` \((file|folder)\) \|)");
  std::istringstream lines(text);
  // Adds one for each line that matches. Going line by line lets the pattern's "^" mean the start
  // of a table row, so a name quoted in running text is not counted.
  for (std::string line; std::getline(lines, line);) listed += std::regex_search(line, junk_row);
  for (const JunkName& row : JunkNames()) {
    const std::string cell = "| `" + std::string(row.name) +
                             (row.match == JunkMatch::Prefix ? "*" : "") + "` (" +
                             (row.kind == ItemKind::File ? "file" : "folder") + ") |";
    EXPECT_NE(text.find(cell), std::string::npos) << cell;
  }
  // The loop above finds rows the README lacks. The count finds the opposite, a row the README
  // still lists after the program has dropped it.
  EXPECT_EQ(listed, JunkNames().size());
}

}  // namespace
}  // namespace kovalin
