// The dry run's order: the same listing, reader and sort as a run, from the entries
// the file system lists, and which files a run would leave where they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"

namespace kovalin {
namespace {

using dos::DirectoryEntry;
using dos::EntryKind;

DirectoryEntry F(std::string name) { return {std::move(name), EntryKind::File}; }

struct Row {
  const char* what;
  std::vector<DirectoryEntry> entries;
  std::vector<std::string> moved;
  std::vector<std::string> left_in_place = {};
};

TEST(DryRun, Table) {
  using std::string_literals::operator""s;
  const std::vector<Row> rows = {
      {"empty directory", {}, {}},
      {"sorted by base name", {F("c.txt"), F("README"), F("a.b.c"), F(".profile")},
       {".profile", "README", "a.b.c", "c.txt"}},
      // The list file, new, is listed last: B(TXT), B(DOC), A, kovalin(MAP).
      {"ties follow the exchanges", {F("B.TXT"), F("B.DOC"), F("A")}, {"A", "B.DOC", "B.TXT"}},
      // The new list file, listed last, exchanges with z(2) and so reverses the tie ...
      {"the new list file takes part in the exchanges", {F("z.2"), F("z.1")}, {"z.1", "z.2"}},
      // ... while one already listed first keeps its place and leaves the tie alone.
      {"a list file already present keeps its place", {F("kovalin.map"), F("z.2"), F("z.1")},
       {"z.2", "z.1"}},
      {"directories and others are not listed",
       {F("b"), {"a", EntryKind::Directory}, {"zk_temp", EntryKind::Directory},
        {"link", EntryKind::Other}},
       {"b"}},
      {"names that cannot stand on a line stay",
       {F("b"), F("x\r\ny"), F("n\x1Az"), F("nul\0"s), F("a")}, {"a", "b"},
       {"n\x1Az", "nul\0"s, "x\r\ny"}},
      {"a name with a backslash stays", {F("b"), F("a\\b")}, {"b"}, {"a\\b"}},
      {"a blank the reader trims away names another file", {F(" a.txt"), F("b")}, {"b"},
       {" a.txt"}},
      {"two entries naming one file move it once", {F("b"), F(" a.txt"), F("a.txt")},
       {"a.txt", "b"}, {" a.txt"}},
      {"a final dot names the file without it", {F("NAME."), F("b")}, {"b"}, {"NAME."}},
      {"a name the services would cut stays", {F(std::string(80, 'x')), F("b")}, {"b"},
       {std::string(80, 'x')}},
      // Held names are cut at 79 characters: the later one in sorted order meets the first.
      {"two names that meet in the holding directory",
       {F(std::string(72, 'x') + "2"), F(std::string(72, 'x') + "1")},
       {std::string(72, 'x') + "1"}, {std::string(72, 'x') + "2"}},
      {"comma splits a name into two entries", {F("b,a"), F("a"), F("b")}, {"a", "b"},
       {"b,a"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Outcome<DryRunOrder> order = PlanOrder(row.entries);
    ASSERT_TRUE(order.ok());
    EXPECT_EQ(order.value().moved, row.moved);
    EXPECT_EQ(order.value().left_in_place, row.left_in_place);
  }
}

TEST(DryRun, MoreThanTheTableHoldsFailsAsTheRunWould) {
  std::vector<DirectoryEntry> entries;
  for (int k = 0; k < 999; ++k) entries.push_back(F("f" + std::to_string(k)));
  ASSERT_TRUE(PlanOrder(entries).ok()) << "999 files and the list file fill the table";
  entries.push_back(F("one more"));
  const Outcome<DryRunOrder> order = PlanOrder(entries);
  ASSERT_FALSE(order.ok());
  EXPECT_EQ(order.failure().error, RuntimeError::SubscriptOutOfRange);
}

TEST(DryRun, ListingBytesAreWhatDirWrites) {
  EXPECT_EQ(ListingBytes({F("A.TXT"), {"d", EntryKind::Directory}, F("x\ny"), F("README")}),
            "A.TXT\r\nREADME\r\n");
}

}  // namespace
}  // namespace kovalin
