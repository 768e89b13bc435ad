// The name sort: exact resulting orders (ties included, since the rebuild moves files in
// table order) and the number of outer passes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sort/sort.h"

namespace kovalin {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Pairs are base name and extension. The passes include the last one, which finds nothing to
// exchange, so even an empty table counts 1.
struct Row {
  const char* what;
  Entries listed;
  Entries sorted;
  int passes;
};

TEST(SortFileList, Table) {
  // The tie rows tell the exchanges from a stable sort. With B.TXT, B.DOC, A the first slot is
  // exchanged with the third, which carries B.TXT behind B.DOC; a stable sort would leave B.TXT
  // ahead. Where no smaller name follows, equal names stay as listed.
  const std::vector<Row> rows = {
      {"empty table", {}, {}, 1},
      {"one entry", {{"A", "TXT"}}, {{"A", "TXT"}}, 1},
      {"already sorted",
       {{"A", "1"}, {"B", "2"}, {"C", "3"}},
       {{"A", "1"}, {"B", "2"}, {"C", "3"}},
       1},
      {"reversed", {{"C", "3"}, {"B", "2"}, {"A", "1"}}, {{"A", "1"}, {"B", "2"}, {"C", "3"}}, 2},
      {"equal base names: the exchanges decide",
       {{"B", "TXT"}, {"B", "DOC"}, {"A", "   "}},
       {{"A", "   "}, {"B", "DOC"}, {"B", "TXT"}},
       2},
      {"equal base names alone keep their order",
       {{"B", "TXT"}, {"B", "DOC"}},
       {{"B", "TXT"}, {"B", "DOC"}},
       1},
      {"extension takes no part",
       {{"A", "Z"}, {"A", "A"}, {"A", "M"}},
       {{"A", "Z"}, {"A", "A"}, {"A", "M"}},
       1},
      {"upper case before lower case",
       {{"a", ""}, {"B", ""}, {"A", ""}, {"b", ""}},
       {{"A", ""}, {"B", ""}, {"a", ""}, {"b", ""}},
       2},
      {"prefix sorts first",
       {{"ABC", "1"}, {"AB", "2"}, {"A", "3"}},
       {{"A", "3"}, {"AB", "2"}, {"ABC", "1"}},
       2},
      {"empty base name sorts first",
       {{"A", "TXT"}, {"", "PROFILE"}},
       {{"", "PROFILE"}, {"A", "TXT"}},
       2},
      {"bytes compare unsigned",
       {{"\xE9t\xE9", "1"}, {"z", "2"}, {"\x7F", "3"}},
       {{"z", "2"}, {"\x7F", "3"}, {"\xE9t\xE9", "1"}},
       2},
      {"blank before digits before letters",
       {{"a", ""}, {"1", ""}, {" x", ""}},
       {{" x", ""}, {"1", ""}, {"a", ""}},
       2},
      {"the ninth byte decides",
       {{"TRACK_01B", "1"}, {"TRACK_01A", "2"}, {"TRACK_01", "3"}},
       {{"TRACK_01", "3"}, {"TRACK_01A", "2"}, {"TRACK_01B", "1"}},
       2},
      {"a zero byte is a byte",
       {{std::string("A\0", 2), "1"}, {"A", "2"}, {std::string("A\0\x01", 3), "3"}},
       {{"A", "2"}, {std::string("A\0", 2), "1"}, {std::string("A\0\x01", 3), "3"}},
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    static FileTable table;
    // The table is static and outlives the row, so names of a longer row before would otherwise
    // remain in it.
    table = FileTable{};
    for (std::size_t k = 0; k < row.listed.size(); ++k) {
      table[k + 1].BaseName = row.listed[k].first;
      table[k + 1].Extension = row.listed[k].second;
    }
    // Entries fill slots 1 to n, and the slots on both sides are guards. In the sorted row "A" is
    // below "slot 0", so a loop starting at 0 would move that guard. The guard after the last
    // entry begins with byte 1, so a loop running one too far would pull it forward.
    table[0].BaseName = "slot 0";
    table[row.listed.size() + 1].BaseName = "\x01 beyond n";
    const Counter n = static_cast<Counter>(row.listed.size());
    EXPECT_EQ(SortFileList(table, n), row.passes);
    for (std::size_t k = 0; k < row.sorted.size(); ++k) {
      EXPECT_EQ(table[k + 1].BaseName, row.sorted[k].first) << "slot " << k + 1;
      EXPECT_EQ(table[k + 1].Extension, row.sorted[k].second) << "slot " << k + 1;
    }
    EXPECT_EQ(table[0].BaseName, "slot 0");
    EXPECT_EQ(table[row.listed.size() + 1].BaseName, "\x01 beyond n") << "only slots 1..n";
  }
}

TEST(SortFileList, FullTableSortsInTwoPasses) {
  static FileTable table;
  table = FileTable{};
  for (int k = 1; k <= kTableCapacity; ++k) {
    // With equal widths the byte order is the numeric order.
    table[k].BaseName = std::to_string(100000 - k);  // descending, all of width 5
    table[k].Extension = std::to_string(k);
  }
  const Counter n = kTableCapacity;
  EXPECT_EQ(SortFileList(table, n), 2);
  for (int k = 1; k <= kTableCapacity; ++k) {
    // The smallest name, 100000 - kTableCapacity, was in the last slot and must now be in slot 1,
    // with kTableCapacity as its extension. From there names rise and extensions fall by one a
    // slot.
    EXPECT_EQ(table[k].BaseName, std::to_string(100000 - kTableCapacity - 1 + k));
    EXPECT_EQ(table[k].Extension, std::to_string(kTableCapacity + 1 - k)) << "extension follows";
  }
}

// The exchanges as a plain byte comparison makes them: every field, ties included, must
// end where it would without the sort's shortcuts.
TEST(SortFileList, SameExchangesAsAPlainByteCompare) {
  std::mt19937 random(7);
  // The zero byte is appended on its own with a count, because a plain literal would end at it.
  // Together with \xE9 it covers both ends of the unsigned order.
  const std::string alphabet = std::string("AB_0\xE9", 5) + std::string(1, '\0');
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    static FileTable table;
    table = FileTable{};
    const int n = 1 + static_cast<int>(random() % 300);
    // One element more than n leaves index 0 unused, so both tables are indexed by slot.
    std::vector<std::pair<std::string, std::string>> expected(static_cast<std::size_t>(n) + 1);
    for (int k = 1; k <= n; ++k) {
      // The shared head is eight bytes long, so in those rounds two names can differ only from the
      // ninth byte on.
      std::string name = round % 2 == 0 ? "SAMEHEAD" : "";  // a shared head in every other round
      const std::size_t length = random() % 12;
      for (std::size_t c = 0; c < length; ++c) name += alphabet[random() % alphabet.size()];
      table[k].BaseName = name;
      // The extension records the slot an entry started in, which makes the order of equal names
      // visible.
      table[k].Extension = std::to_string(k);
      expected[static_cast<std::size_t>(k)] = {name, std::to_string(k)};
    }
    for (bool exchanged = true; exchanged;) {
      exchanged = false;
      for (int i = 1; i <= n; ++i) {
        for (int j = i + 1; j <= n; ++j) {
          auto& a = expected[static_cast<std::size_t>(i)];
          auto& b = expected[static_cast<std::size_t>(j)];
          if (a.first.compare(b.first) > 0) {  // char_traits<char> compares unsigned
            std::swap(a, b);
            exchanged = true;
          }
        }
      }
    }
    SortFileList(table, static_cast<Counter>(n));
    for (int k = 1; k <= n; ++k) {
      ASSERT_EQ(table[k].BaseName, expected[static_cast<std::size_t>(k)].first) << k;
      ASSERT_EQ(table[k].Extension, expected[static_cast<std::size_t>(k)].second) << k;
    }
  }
}

// The exchange loop itself, on names alone: the reference the fast order must match.
std::vector<int> ExchangeLoop(const std::vector<std::string>& names) {
  // Indexes are exchanged instead of names, so the result says where each entry came from.
  std::vector<int> at(names.size());
  for (std::size_t k = 0; k < at.size(); ++k) at[k] = static_cast<int>(k);
  // One pass is enough: after the inner loop position i holds the smallest name left. Equal names
  // are not exchanged, yet they can still swap order: for "b", "b", "a" the result is 2, 1, 0, not
  // the stable 2, 0, 1.
  for (std::size_t i = 0; i < at.size(); ++i) {
    for (std::size_t j = i + 1; j < at.size(); ++j) {
      if (names[static_cast<std::size_t>(at[i])].compare(names[static_cast<std::size_t>(at[j])]) >
          0) {
        std::swap(at[i], at[j]);
      }
    }
  }
  return at;
}

// Random names from a few letters, so that most names share their value with others and
// the order of equal names is what is tested.
std::vector<std::string> TiedNames(std::mt19937& random, std::size_t count, unsigned letters) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < count; ++k) {
    std::string name;
    // Lengths 0 to 2 give at most 1 + letters + letters * letters different names: 13 for three
    // letters. The first letter counts down from \xE9, so a signed comparison with an empty or
    // ASCII-only assumption is not enough to order the names.
    const std::size_t length = random() % 3;
    for (std::size_t c = 0; c < length; ++c)
      name += static_cast<char>(c == 0 ? '\xE9' - random() % letters : 'a' + random() % letters);
    names.push_back(name);
  }
  return names;
}

TEST(ExchangeOrder, SameOrderAsTheLoopTiesIncluded) {
  std::mt19937 random(23);
  for (int round = 0; round < 3000; ++round) {
    // Counts run from 0 to 39, so empty and single lists are included. With one letter there are
    // just three different names.
    const std::vector<std::string> names = TiedNames(random, random() % 40, 1 + random() % 4);
    ASSERT_EQ(ExchangeOrder(names), ExchangeLoop(names)) << "round " << round;
  }
}

// Beyond the table SortFileList takes the fast order: every field lands where the loop
// puts it, and the passes are the loop's.
TEST(SortFileList, BeyondTheTableAsTheLoop) {
  std::mt19937 random(5);
  for (const std::size_t count : {std::size_t{1001}, std::size_t{1700}}) {
    const std::vector<std::string> names = TiedNames(random, count, 3);
    FileTable table;
    // The limit has to be lifted before the loop asks for room past the fixed capacity.
    table.limit = TableLimit::None;
    for (std::size_t k = 0; k < count; ++k) {
      // Room is made for slot k + 1 before it is written, and a refusal ends the test instead of
      // writing to a slot that is not there.
      ASSERT_TRUE(MakeRoom(table, static_cast<int>(k + 1)));
      table[k + 1].BaseName = names[k];
      // Extension and disk name both carry the original index, so a field left behind when an
      // entry moves shows up below.
      table[k + 1].Extension = std::to_string(k);
      table[k + 1].DiskName = "d" + std::to_string(k);
    }
    // The first pass exchanges and the second finds nothing left, although the fast order need not
    // run the loop.
    EXPECT_EQ(SortFileList(table, static_cast<Counter>(count)), 2);
    const std::vector<int> expected = ExchangeLoop(names);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t from = static_cast<std::size_t>(expected[k]);
      ASSERT_EQ(table[k + 1].Extension, std::to_string(from)) << "slot " << k + 1;
      ASSERT_EQ(table[k + 1].BaseName, names[from]);
      ASSERT_EQ(table[k + 1].DiskName, "d" + std::to_string(from));
    }
    // A second sort must leave equal names where they are; exchanging them would count another
    // pass.
    EXPECT_EQ(SortFileList(table, static_cast<Counter>(count)), 1) << "in order: one pass";
  }
}

}  // namespace
}  // namespace kovalin
