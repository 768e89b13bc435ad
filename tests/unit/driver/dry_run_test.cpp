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
      {"sorted by base name",
       {F("c.txt"), F("README"), F("a.b.c"), F(".profile")},
       {".profile", "README", "a.b.c", "c.txt"}},
      // The list file, new, is listed last: B(TXT), B(DOC), A, kovalin(MAP).
      {"ties follow the exchanges", {F("B.TXT"), F("B.DOC"), F("A")}, {"A", "B.DOC", "B.TXT"}},
      // The new list file, listed last, exchanges with z(2) and so reverses the tie ...
      {"the new list file takes part in the exchanges", {F("z.2"), F("z.1")}, {"z.1", "z.2"}},
      // ... while one already listed first keeps its place and leaves the tie alone.
      {"a list file already present keeps its place",
       {F("kovalin.map"), F("z.2"), F("z.1")},
       {"z.2", "z.1"}},
      {"directories and others are not listed",
       {F("b"),
        {"a", EntryKind::Directory},
        {"zk_temp", EntryKind::Directory},
        {"link", EntryKind::Other}},
       {"b"}},
      {"names that cannot stand on a line stay",
       {F("b"), F("x\r\ny"), F("n\x1Az"), F("nul\0"s), F("a")},
       {"a", "b"},
       {"n\x1Az", "nul\0"s, "x\r\ny"}},
      {"a name with a backslash stays", {F("b"), F("a\\b")}, {"b"}, {"a\\b"}},
      // Names the reader would trim or split reach the table whole, as quoted items.
      {"a leading blank is kept", {F(" a.txt"), F("b")}, {" a.txt", "b"}},
      {"a name and its trimmed twin are two files",
       {F("b"), F(" a.txt"), F("a.txt")},
       {" a.txt", "a.txt", "b"}},
      {"commas, blanks beside the first dot, a trailing blank",
       {F("Hello, World.mp3"), F("World.mp3"), F("01. First.mp3"), F("Song .mp3"), F("end.mp3 "),
        F("Artist, The - Track.mp3")},
       {"01. First.mp3", "Artist, The - Track.mp3", "Hello, World.mp3", "Song .mp3", "World.mp3",
        "end.mp3 "}},
      {"a leading double quote is kept", {F("\"Q\" song.mp3"), F("a")}, {"\"Q\" song.mp3", "a"}},
      {"a quote and a comma together cannot be listed",
       {F("\"a\", b"), F("b")},
       {"b"},
       {"\"a\", b"}},
      {"a final dot names the file without it", {F("NAME."), F("b")}, {"b"}, {"NAME."}},
      {"long names move", {F(std::string(255, 'x')), F("b")}, {"b", std::string(255, 'x')}},
      {"long names alike in their first 79 characters both move",
       {F(std::string(72, 'x') + "2"), F(std::string(72, 'x') + "1")},
       {std::string(72, 'x') + "1", std::string(72, 'x') + "2"}},
      {"a comma no longer splits a name", {F("b,a"), F("a"), F("b")}, {"a", "b", "b,a"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Outcome<DryRunOrder> order = PlanOrder(row.entries);
    ASSERT_TRUE(order.ok());
    EXPECT_EQ(order.value().moved, row.moved);
    EXPECT_EQ(order.value().left_in_place, row.left_in_place);
  }
}

// A read-only file keeps its place under the copy method, which cannot delete it, and
// moves with --move; the dry run says which and why.
TEST(DryRun, ReadOnlyFilesKeepTheirPlaceOnlyUnderTheCopyMethod) {
  const rebuild::LookUp look_up = [](std::string_view name) {
    return name == "LOCKED.TXT" ? rebuild::Found::ReadOnlyFile : rebuild::Found::File;
  };
  const std::vector<DirectoryEntry> entries = {F("b"), F("LOCKED.TXT"), F("a")};
  const Outcome<DryRunOrder> copy = PlanOrder(entries, MoveMethod::Copy, look_up);
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(copy.value().moved, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(copy.value().left_in_place, (std::vector<std::string>{"LOCKED.TXT"}));
  ASSERT_EQ(copy.value().why_kept.size(), 1u);
  EXPECT_NE(copy.value().why_kept[0].find("LOCKED.TXT keeps its place: it is read-only"),
            std::string::npos);
  const Outcome<DryRunOrder> move = PlanOrder(entries, MoveMethod::Rename, look_up);
  ASSERT_TRUE(move.ok());
  EXPECT_EQ(move.value().moved, (std::vector<std::string>{"LOCKED.TXT", "a", "b"}));
  EXPECT_TRUE(move.value().left_in_place.empty());
}

TEST(DryRun, MoreThanTheTableHoldsFailsAsTheRunWould) {
  std::vector<DirectoryEntry> entries;
  for (int k = 0; k < 999; ++k) entries.push_back(F("f" + std::to_string(k)));
  ASSERT_TRUE(PlanOrder(entries).ok()) << "999 files and the list file fill the table";
  entries.push_back(F("one more"));
  const Outcome<DryRunOrder> order = PlanOrder(entries);
  ASSERT_FALSE(order.ok());
  EXPECT_EQ(order.error().error, RuntimeError::SubscriptOutOfRange);
}

TEST(DryRun, OwnOptionsTakeAnyNumberFoldersAndExclusions) {
  std::vector<DirectoryEntry> entries;
  for (int k = 0; k < 1500; ++k) entries.push_back(F("f" + std::to_string(k)));
  RunOptions options;
  options.limit = TableLimit::None;
  const Outcome<DryRunOrder> many = PlanOrder(entries, options, dos::NameCase::Exact);
  ASSERT_TRUE(many.ok());
  EXPECT_EQ(many.value().moved.size(), 1500u);

  const std::vector<DirectoryEntry> stick = {F("track 10.mp3"),
                                             {"Album 2", EntryKind::Directory},
                                             F("COVER.JPG"),
                                             {"zk_temp", EntryKind::Directory},
                                             {"link", EntryKind::Other},
                                             F("track 9.mp3"),
                                             {"Album 10", EntryKind::Directory}};
  options.ordering = {OrderKey::Natural, Direction::Forward, FolderPlace::Last};
  options.exclude = {"cover.*", "Album 1?"};
  const Outcome<DryRunOrder> blind = PlanOrder(stick, options, dos::NameCase::Blind);
  ASSERT_TRUE(blind.ok());
  EXPECT_EQ(blind.value().moved,
            (std::vector<std::string>{"track 9.mp3", "track 10.mp3", "Album 2/"}));
  EXPECT_EQ(blind.value().left_in_place, (std::vector<std::string>{"Album 10/", "COVER.JPG"}));
  // Where names are exact, "cover.*" leaves COVER.JPG in the run.
  const Outcome<DryRunOrder> exact = PlanOrder(stick, options, dos::NameCase::Exact);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact.value().moved,
            (std::vector<std::string>{"COVER.JPG", "track 9.mp3", "track 10.mp3", "Album 2/"}));
}

TEST(DryRun, EntriesAlreadyInOrderStayAndTheRestMove) {
  const std::vector<DirectoryEntry> listed = {
      F("Track 1.mp3"), F("Track 3.mp3"), {"Album", EntryKind::Directory}, F("Track 2.mp3")};
  RunOptions options;
  options.limit = TableLimit::None;
  options.ordering.key = OrderKey::Natural;
  const std::vector<std::string> on_disk = {"Track 1.mp3", "Track 3.mp3", "Album", "Track 2.mp3"};
  const Outcome<DryRunOrder> some = PlanOrder(listed, options, dos::NameCase::Blind, {}, on_disk);
  ASSERT_TRUE(some.ok());
  EXPECT_EQ(some.value().moved,
            (std::vector<std::string>{"Track 1.mp3", "Track 2.mp3", "Track 3.mp3"}));
  EXPECT_EQ(some.value().in_place, 1u);
  // In order whole: the folder between them and the list file the run makes do not count.
  const std::vector<std::string> ordered = {"Track 1.mp3", "Album", "Track 2.mp3", "kovalin.map",
                                            "Track 3.mp3"};
  const Outcome<DryRunOrder> all = PlanOrder(listed, options, dos::NameCase::Blind, {}, ordered);
  ASSERT_TRUE(all.ok());
  EXPECT_TRUE(all.value().AllInPlace());
  // The run with no options moves everything, as the DOS utility did.
  options.limit = TableLimit::Original;
  const Outcome<DryRunOrder> original =
      PlanOrder(listed, options, dos::NameCase::Blind, {}, ordered);
  ASSERT_TRUE(original.ok());
  EXPECT_EQ(original.value().in_place, 0u);
}

TEST(DryRun, JunkDeletedIsPlainFilesTheTableNamesOnly) {
  const std::vector<DirectoryEntry> here = {F("._01 Intro.mp3"),
                                            F("01 Intro.mp3"),
                                            {".DS_Store", EntryKind::Other},  // a link
                                            {"._Album", EntryKind::Directory},
                                            {".Trash-1000", EntryKind::Directory},
                                            F("THUMBS.DB"),
                                            F("Thumbs.db.mp3")};
  EXPECT_EQ(JunkFilesOf(here, {}, dos::NameCase::Blind),
            (std::vector<std::string>{"._01 Intro.mp3", "THUMBS.DB"}));
  // What the user excludes keeps its entry, and is not deleted either.
  EXPECT_EQ(JunkFilesOf(here, {"thumbs.*"}, dos::NameCase::Blind),
            (std::vector<std::string>{"._01 Intro.mp3"}));
}

TEST(DryRun, ListingBytesAreWhatDirWrites) {
  EXPECT_EQ(ListingBytes({F("A.TXT"), {"d", EntryKind::Directory}, F("x\ny"), F("README")}),
            "A.TXT\r\nREADME\r\n");
  // Each name whole, in the one form the reader gives back unchanged.
  EXPECT_EQ(ListingBytes({F("a, b"), F(" lead"), F("\"q.mp3"), F("a\"b"), F("   "), F("\"a\", b")}),
            "\"a, b\"\r\n\" lead\"\r\n\t\"q.mp3\r\na\"b\r\n");
}

}  // namespace
}  // namespace kovalin
