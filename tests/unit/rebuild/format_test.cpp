// The counter's number form and the names the rebuild hands to the file services.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_table.h"
#include "core/fixed_names.h"
#include "filesvc/to_asciiz.h"
#include "listing/list_reader.h"
#include "rebuild/names.h"
#include "rebuild/number_format.h"
#include "rebuild/progress.h"

namespace kovalin::rebuild {
namespace {

TEST(FormatSingle, Table) {
  const struct {
    Counter value;
    const char* text;
  } rows[] = {
      {0, " 0 "},
      {1, " 1 "},
      {7, " 7 "},
      {120, " 120 "},
      {1000, " 1000 "},
      {-3, "-3 "},
      {9999999, " 9999999 "},
      {10000000, " 1E+07 "},
      {12345678, " 1.234568E+07 "},
      {0.5f, " .5 "},
      {1.25f, " 1.25 "},
      {-0.0f, " 0 "},
  };
  for (const auto& row : rows) EXPECT_EQ(FormatSingle(row.value), row.text) << row.value;
}

TEST(CounterText, SevenOfOneHundredTwentyFillsColumnsFifteenToTwentyThree) {
  const std::string row = std::string(kSortingLabel) + CounterText(7, 120);
  EXPECT_EQ(row, "Sorting files: 7 / 120 ");
  EXPECT_EQ(row.size(), 23u);
  EXPECT_EQ(row.find('7'), 15u);  // column 16, 1-based: blank in 15, digit in 16
  EXPECT_EQ(CounterText(120, 120), " 120 / 120 ");
}

TEST(Names, DosRulesAndTheHeldName) {
  EXPECT_EQ(OnDiskName("README.   "), "README");
  EXPECT_EQ(OnDiskName("NAME."), "NAME");
  EXPECT_EQ(OnDiskName("A.TAR.GZ"), "A.TAR.GZ");
  EXPECT_EQ(OnDiskName(".PROFILE"), ".PROFILE");
  EXPECT_EQ(HeldName("LETTER.TXT"), "zk_temp\\LETTER.TXT");
  EXPECT_EQ(HeldName("README.   "), "zk_temp\\README.   ");
  // The services cut "zk_temp\" + name at their longest name, beyond the host's.
  const std::size_t room = filesvc::kMaxNameLength - HeldPath("").size();
  const std::string long_name = std::string(room + 4, 'x') + ".mp3";
  EXPECT_EQ(HeldName(long_name), "zk_temp\\" + std::string(room, 'x'));
  EXPECT_EQ(HeldName(std::string(255, 'x')), "zk_temp\\" + std::string(255, 'x'));
  // The file name an item of the list file gets, as the table holds it.
  const auto file_name_of_item = [](std::string_view item) {
    FileTable table;
    StoreItem(table, 1, item);
    return EntryFileName(table, 1);
  };
  EXPECT_EQ(file_name_of_item("LETTER.TXT"), "LETTER.TXT");
  EXPECT_EQ(file_name_of_item("README"), "README.   ");
  EXPECT_EQ(file_name_of_item("ARCHIVE.TAR.GZ"), "ARCHIVE.TAR.GZ");
  EXPECT_EQ(Printable("a\x1b[2Jb\n"), "a\\x1B[2Jb\\x0A");
  // A 10 MB line of a playlist is shown by its start and its length, cut before a
  // character (here a two-byte one straddling the limit).
  const std::string huge = std::string(1023, 'a') + "\xC3\xA9" + std::string(10'000'000, 'b');
  EXPECT_EQ(Printable(huge), std::string(1023, 'a') + "... (10001025 bytes in all)");
  EXPECT_EQ(Printable(std::string(1024, 'a')), std::string(1024, 'a'));
}

TEST(Names, OnlyNamesOfOwnFilesAreMoved) {
  const struct {
    std::string file_name;
    NameCheck check;
  } rows[] = {
      {"LETTER.TXT", NameCheck::Movable},
      {"README.   ", NameCheck::Movable},
      {".PROFILE", NameCheck::Movable},
      {"..\\x.   ", NameCheck::ReachesOutside},
      {"a\\..\\b.   ", NameCheck::ReachesOutside},
      {"dir/x.txt", NameCheck::ReachesOutside},
      {"..", NameCheck::ReachesOutside},    // base "" + "." + ext "."
      {".", NameCheck::ReachesOutside},     // base "" + "." + ext ""
      {".   ", NameCheck::ReachesOutside},  // an empty item: names nothing
      {std::string(filesvc::kMaxNameLength, 'a'), NameCheck::Movable},
      {std::string(filesvc::kMaxNameLength + 1, 'a'),
       NameCheck::NamesAnotherFile},  // the cut names its prefix
      {std::string(filesvc::kMaxNameLength - 2, 'a') + ".   ",
       NameCheck::Movable},  // the cut eats only the blanks
      {std::string(255, 'a') + ".mp3", NameCheck::Movable},
      {std::string("ab\0c.txt", 8), NameCheck::NamesAnotherFile},
  };
  for (const auto& row : rows)
    EXPECT_EQ(CheckEntryName(row.file_name), row.check) << Printable(row.file_name);
}

TEST(ListedInOrder, IgnoresOtherNamesAndNeedsEveryExpectedOne) {
  const std::vector<std::string> expected{"A", "B", "C"};
  EXPECT_TRUE(ListedInOrder({"A", "x", "B", "zk", "C"}, expected));
  EXPECT_FALSE(ListedInOrder({"B", "A", "C"}, expected));  // tmpfs, ext4
  EXPECT_FALSE(ListedInOrder({"A", "C"}, expected));
  EXPECT_TRUE(ListedInOrder({"x"}, {}));
}

// The fewest files that would have to move are the ones named out of order.
TEST(OutOfOrder, NamesTheFilesOffTheLongestRunInOrder) {
  const std::vector<std::string> expected{"A", "B", "C", "D", "E"};
  const struct {
    std::vector<std::string> listed;
    std::vector<std::string> out;
  } rows[] = {
      {{"A", "B", "C", "D", "E"}, {}},
      {{"x", "A", "B", "zk", "C", "D", "E"}, {}},
      {{"E", "A", "B", "C", "D"}, {"E"}},  // one short name in a gap up front
      {{"A", "D", "B", "C", "E"}, {"D"}},
      // Two pairs swapped: one of each is named (of runs as long, the one listed later stays).
      {{"B", "A", "D", "C", "E"}, {"B", "D"}},
      {{"A", "C", "E"}, {"B", "D"}},  // missing from the listing
      {{"E", "D", "C", "B", "A"}, {"B", "C", "D", "E"}},
  };
  for (const auto& row : rows) EXPECT_EQ(OutOfOrder(row.listed, expected), row.out);
}

}  // namespace
}  // namespace kovalin::rebuild
