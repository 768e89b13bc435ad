// The orders of kovalin's own options, on names that trip naive code. Every expected
// order is written out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sort/collation.h"
#include "sort/order.h"

namespace kovalin {
namespace {

using Names = std::vector<std::string>;

// An empty locale asks for the root collation, which the expected orders here assume unless a test
// passes a locale of its own.
Collator OpenCollator(const std::string& locale) {
  Expected<Collator, std::string> collator = Collator::Open(locale);
  if (!collator.ok()) ADD_FAILURE() << "no collation for '" << locale << "': " << collator.error();
  return std::move(collator).value();
}

// Turns the indexes from ArrangeItems back into names. Callers often give the Ordering as a short
// brace list; the members left out keep their defaults, among them the one that puts junk last.
Names Arranged(const std::vector<OrderItem>& items, const Ordering& ordering,
               const std::string& locale = "") {
  const Collator collator = OpenCollator(locale);
  Names out;
  for (const std::size_t k : ArrangeItems(items, ordering, &collator)) out.push_back(items[k].name);
  return out;
}

// All files get time 0 and no track position, so under the Time and Tags keys they tie and the
// natural order of their names decides.
std::vector<OrderItem> Files(const Names& names) {
  std::vector<OrderItem> items;
  for (const std::string& name : names) items.push_back({name, ItemKind::File, 0});
  return items;
}

// One listing with its expected order under two keys. The reverse of the natural order is not
// written out but derived in the test.
struct Row {
  const char* what;
  Names listed;
  Names natural;  // root collation
  Names name;     // unsigned bytes of the whole name
};

// The natural order has to be total: where the collation finds two names equal, their bytes
// decide. "01.mp3" and "1.mp3" both have the value 1, and "0" (0x30) is below "1" (0x31), so
// "01.mp3" comes first; "010.mp3" is ten and follows "2.mp3".
TEST(Orders, NaturalAndNameKeysOnTrickyNames) {
  // Both long digit runs, of 20 and of 24 digits, are beyond 64 bits, so a comparison that reads
  // them into an integer would overflow and fail that row. By bytes the same names order by their
  // first digit: "a1..." before "a5" before "a9...".
  const std::vector<Row> rows = {
      {"digit runs by value, case blind at first",
       {"track 2.mp3", "Track 10.mp3", "track 1.mp3"},
       {"track 1.mp3", "track 2.mp3", "Track 10.mp3"},
       {"Track 10.mp3", "track 1.mp3", "track 2.mp3"}},
      {"digit runs longer than 20 digits",
       {"a123456789012345678901234.txt", "a99999999999999999999.txt", "a5.txt",
        "a123456789012345678901233.txt"},
       {"a5.txt", "a99999999999999999999.txt", "a123456789012345678901233.txt",
        "a123456789012345678901234.txt"},
       {"a123456789012345678901233.txt", "a123456789012345678901234.txt", "a5.txt",
        "a99999999999999999999.txt"}},
      {"leading zeros: same value, then the bytes",
       {"2.mp3", "010.mp3", "1.mp3", "01.mp3"},
       {"01.mp3", "1.mp3", "2.mp3", "010.mp3"},
       {"01.mp3", "010.mp3", "1.mp3", "2.mp3"}},
      {"accents as secondary differences",
       {"Zebra", "\xC3\x84rger", "apple"},
       {"apple", "\xC3\x84rger", "Zebra"},
       {"Zebra", "apple", "\xC3\x84rger"}},
      {"punctuation counts; a name before its longer forms",
       {"ab.txt", "a-b.txt", "a.txt", "a b.txt"},
       {"a.txt", "a b.txt", "a-b.txt", "ab.txt"},
       {"a b.txt", "a-b.txt", "a.txt", "ab.txt"}},
      {"names that differ only in case",
       {"ABC.txt", "abc.txt", "Abc.txt"},
       {"abc.txt", "Abc.txt", "ABC.txt"},
       {"ABC.txt", "Abc.txt", "abc.txt"}},
      {"empty base names",
       {"a", ".profile", ".bashrc", "_x"},
       {"_x", ".bashrc", ".profile", "a"},
       {".bashrc", ".profile", "_x", "a"}},
      {"canonically equal names: the bytes decide",
       {"\xC3\xA9t\xC3\xA9.txt", "e\xCC\x81t\xC3\xA9.txt"},
       {"e\xCC\x81t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt"},
       {"e\xCC\x81t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt"}},
      {"bytes that are not UTF-8 still order totally",
       {"b\xFF.txt", "b\xFE.txt", "a.txt"},
       {"a.txt", "b\xFE.txt", "b\xFF.txt"},
       {"a.txt", "b\xFE.txt", "b\xFF.txt"}},
  };
  for (const Row& row : rows) {
    // Adds the row's description to a failure of any of the three checks below, which otherwise
    // would not say which row they were on.
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Arranged(Files(row.listed), {OrderKey::Natural}), row.natural);
    EXPECT_EQ(Arranged(Files(row.listed), {OrderKey::Name}), row.name);
    // The mirror is exact only because these rows hold plain files with no junk, folders or
    // groups, whose blocks would keep their places. Names that tie in the collation turn round
    // too: "01.mp3", "1.mp3" becomes "1.mp3", "01.mp3".
    Names reversed(row.natural.rbegin(), row.natural.rend());
    EXPECT_EQ(Arranged(Files(row.listed), {OrderKey::Natural, Direction::Reverse}), reversed);
  }
}

// The same six names under two locales, so a collator that ignored its locale would fail one of
// them. German files Ä with a and Ö with o, which puts "Öl" before "ost"; Swedish has both as
// letters of their own after z.
TEST(Orders, GermanAndSwedishPlaceUmlautsDifferently) {
  const Names listed = {"zoo", "\xC3\x96l", "Zebra", "ost", "\xC3\x84rger", "apple"};
  EXPECT_EQ(Arranged(Files(listed), {OrderKey::Natural}, "de_DE"),
            (Names{"apple", "\xC3\x84rger", "\xC3\x96l", "ost", "Zebra", "zoo"}));
  EXPECT_EQ(Arranged(Files(listed), {OrderKey::Natural}, "sv_SE"),
            (Names{"apple", "ost", "Zebra", "zoo", "\xC3\x84rger", "\xC3\x96l"}));
}

// Times are signed: -5 lies before 100, while read as unsigned it would come last. The three files
// at 100 fall back to the natural order, "b.jpg", "B.jpg", "c.jpg".
TEST(Orders, TimeOldestFirstTiesByNatural) {
  const std::vector<OrderItem> items = {
      {"a.jpg", ItemKind::File, 200},   {"B.jpg", ItemKind::File, 100},
      {"c.jpg", ItemKind::File, 100},   {"b.jpg", ItemKind::File, 100},
      {"1969.jpg", ItemKind::File, -5},
  };
  EXPECT_EQ(Arranged(items, {OrderKey::Time}),
            (Names{"1969.jpg", "b.jpg", "B.jpg", "c.jpg", "a.jpg"}));
  // Reverse turns the ties round with the rest, so the whole list is the exact mirror of the one
  // above.
  EXPECT_EQ(Arranged(items, {OrderKey::Time, Direction::Reverse}),
            (Names{"a.jpg", "c.jpg", "B.jpg", "b.jpg", "1969.jpg"}));
}

// The folder place is settled before the direction: with First and Reverse the folders still lead,
// and only the order within folders and within files turns round. Under the Dos key, with no
// prefixes or case folding set, the listed order stands: "b.mp3" stays ahead of "a.mp3", and
// Reverse reads the list from its end.
TEST(Orders, FolderPlaces) {
  const std::vector<OrderItem> items = {
      {"b.mp3", ItemKind::File, 0},     {"Album 10", ItemKind::Folder, 0},
      {"a.mp3", ItemKind::File, 0},     {"Album 9", ItemKind::Folder, 0},
      {"album.x", ItemKind::Folder, 0},
  };
  struct FolderRow {
    Ordering ordering;
    Names expected;
  };
  const std::vector<FolderRow> rows = {
      {{OrderKey::Natural, Direction::Forward, FolderPlace::First},
       {"Album 9", "Album 10", "album.x", "a.mp3", "b.mp3"}},
      {{OrderKey::Natural, Direction::Reverse, FolderPlace::First},
       {"album.x", "Album 10", "Album 9", "b.mp3", "a.mp3"}},
      {{OrderKey::Natural, Direction::Forward, FolderPlace::Last},
       {"a.mp3", "b.mp3", "Album 9", "Album 10", "album.x"}},
      {{OrderKey::Natural, Direction::Forward, FolderPlace::Mixed},
       {"a.mp3", "Album 9", "Album 10", "album.x", "b.mp3"}},
      // The original's key: the table as its exchange sort left it.
      {{OrderKey::Dos, Direction::Forward, FolderPlace::First},
       {"Album 10", "Album 9", "album.x", "b.mp3", "a.mp3"}},
      {{OrderKey::Dos, Direction::Reverse, FolderPlace::Mixed},
       {"album.x", "Album 9", "a.mp3", "Album 10", "b.mp3"}},
  };
  for (const FolderRow& row : rows) EXPECT_EQ(Arranged(items, row.ordering), row.expected);
}

// A null pointer is a variable that is not set, and an empty string counts the same. The order of
// precedence is LC_ALL, LC_COLLATE, LANG.
TEST(Orders, CollationLocaleFromTheEnvironment) {
  struct LocaleRow {
    const char* lc_all;
    const char* lc_collate;
    const char* lang;
    const char* expected;
  };
  // The first variable that is set decides, even when it names no language: "C" in LC_ALL gives
  // the root collation and does not fall through to the German LC_COLLATE. The encoding and the
  // modifier are cut off, so "sv_FI.UTF-8@euro" becomes "sv_FI".
  const std::vector<LocaleRow> rows = {
      {nullptr, nullptr, nullptr, ""},
      {nullptr, "de_DE.UTF-8", "en_US.UTF-8", "de_DE"},
      {"sv_SE.UTF-8", "de_DE.UTF-8", nullptr, "sv_SE"},
      {"", "", "sv_FI.UTF-8@euro", "sv_FI"},
      {"C", "de_DE.UTF-8", nullptr, ""},
      {nullptr, "POSIX", nullptr, ""},
      {nullptr, "C.UTF-8", "de_DE.UTF-8", ""},
  };
  for (const LocaleRow& row : rows) {
    EXPECT_EQ(CollationLocale(row.lc_all, row.lc_collate, row.lang), row.expected)
        << (row.lc_collate ? row.lc_collate : "(unset)");
  }
}

// Files with a track position each, or nullopt for a file without one. The times are all 0 and
// play no part.
std::vector<OrderItem> Tracks(
    const std::vector<std::pair<std::string, std::optional<TrackPosition>>>& rows) {
  std::vector<OrderItem> items;
  for (const auto& [name, track] : rows) items.push_back({name, ItemKind::File, 0, track});
  return items;
}

// The disc weighs more than the track: Finale.mp3 at {2, 1} follows Five.flac at {1, 5}. y.ogg and
// z.ogg share {1, 4}, so their names decide. Files without a position form a tail in natural
// order, where "2 x.mp3" precedes "10 x.mp3".
TEST(Orders, TagsByDiscThenTrackUntaggedAfterByNatural) {
  const std::vector<OrderItem> items = Tracks({
      {"Intro.mp3", TrackPosition{1, 3}},
      {"b.mp3", std::nullopt},
      {"Finale.mp3", TrackPosition{2, 1}},
      {"10 x.mp3", std::nullopt},
      {"z.ogg", TrackPosition{1, 4}},
      {"Old.mp3", TrackPosition{1, 2}},
      {"A.mp3", std::nullopt},
      {"y.ogg", TrackPosition{1, 4}},
      {"Five.flac", TrackPosition{1, 5}},
      {"2 x.mp3", std::nullopt},
  });
  EXPECT_EQ(Arranged(items, {OrderKey::Tags}),
            (Names{"Old.mp3", "Intro.mp3", "y.ogg", "z.ogg", "Five.flac", "Finale.mp3", "2 x.mp3",
                   "10 x.mp3", "A.mp3", "b.mp3"}));
  // Backwards as a whole: the files without a number come first then.
  EXPECT_EQ(Arranged(items, {OrderKey::Tags, Direction::Reverse}),
            (Names{"b.mp3", "A.mp3", "10 x.mp3", "2 x.mp3", "Finale.mp3", "Five.flac", "z.ogg",
                   "y.ogg", "Intro.mp3", "Old.mp3"}));
}

// The number is what stands before the slash, with blanks around it ignored. The part after the
// slash may be missing but must otherwise be digits, so "3/" is 3 and "3/x" is nothing. Zero is no
// number, and the largest accepted is 4294967295, the top of 32 bits; one more is refused rather
// than wrapped round to 0.
TEST(Orders, TagNumbers) {
  const std::vector<std::pair<std::string_view, std::optional<std::uint32_t>>> rows = {
      {"3", 3},
      {"03", 3},
      {"3/12", 3},
      {" 3 / 12 ", 3},
      {"3/", 3},
      {"12/12", 12},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"0", std::nullopt},
      {"0/12", std::nullopt},
      {"", std::nullopt},
      {"/12", std::nullopt},
      {"A1", std::nullopt},
      {"3a", std::nullopt},
      {"3/x", std::nullopt},
      {"3 of 12", std::nullopt},
      {"-3", std::nullopt},
      {"3/12/1", std::nullopt},
  };
  // The quotes make the empty text and the outer blanks visible in a failure.
  for (const auto& [text, number] : rows) EXPECT_EQ(TagNumber(text), number) << "'" << text << "'";
}

TEST(Orders, IgnoredPrefixesInEveryOrderThatComparesNames) {
  const std::vector<std::string> prefixes = {"The ", "A ", "The Best of "};
  struct PrefixRow {
    std::string_view name;
    std::string_view compared;
  };
  // The prefixes stand with "The " ahead of "The Best of ", so taking the first match would leave
  // "Best of Queen.mp3". The blank belongs to the prefix, which is why "Theater.mp3" keeps its
  // whole name.
  const std::vector<PrefixRow> rows = {
      {"The Beatles.mp3", "Beatles.mp3"},
      {"the who.mp3", "who.mp3"},
      {"THE END.mp3", "END.mp3"},
      {"A Tribe.mp3", "Tribe.mp3"},
      {"ABBA.mp3", "ABBA.mp3"},
      {"Theater.mp3", "Theater.mp3"},
      {"The Best of Queen.mp3", "Queen.mp3"},  // the longest prefix
      {"The ", "The "},                        // nothing would be left
      {"Th", "Th"},
      {"THE \xFF.mp3", "\xFF.mp3"},  // not UTF-8: its ASCII letters fold still
  };
  for (const PrefixRow& row : rows)
    EXPECT_EQ(WithoutPrefix(row.name, prefixes), row.compared) << row.name;
  // Letters beyond ASCII without case, one to one: "Ä" is "ä", "ß" is not "SS".
  const std::vector<std::string> umlauts = {"\xC3\xA4rzte ",
                                            "stra\xC3\x9F"
                                            "e "};
  // The literals are split after \x9F because a hex escape takes in all the hex digits that
  // follow, and "e" is one. The last row keeps its name: the prefix is in it, but not at its
  // start.
  const std::vector<PrefixRow> unicode = {
      {"\xC3\x84RZTE Live.mp3", "Live.mp3"},
      {"STRASSE Song.mp3", "STRASSE Song.mp3"},
      {"Stra\xC3\x9F"
       "e Song.mp3",
       "Song.mp3"},
      {"\xFF\xC3\xA4rzte x", "\xFF\xC3\xA4rzte x"},
  };
  for (const PrefixRow& row : unicode)
    EXPECT_EQ(WithoutPrefix(row.name, umlauts), row.compared) << row.name;

  // Prefixes are left out of the comparison only; the arranged names are still whole.
  const std::vector<OrderItem> items = Files(
      {"The Beatles.mp3", "ABBA.mp3", "the Who.mp3", "A Tribe.mp3", "Theater.mp3", "Queen.mp3"});
  Ordering ordering;
  ordering.ignored_prefixes = {"The ", "A "};
  const Names expected = {"ABBA.mp3",    "The Beatles.mp3", "Queen.mp3",
                          "Theater.mp3", "A Tribe.mp3",     "the Who.mp3"};
  // One expected list serves four keys. The compared names all begin with a capital, so byte order
  // and natural order agree on them, and under Time and Tags the files tie and fall back to their
  // names.
  for (const OrderKey key : {OrderKey::Name, OrderKey::Natural, OrderKey::Time, OrderKey::Tags}) {
    ordering.key = key;
    EXPECT_EQ(Arranged(items, ordering), expected) << static_cast<int>(key);
  }
  // The original's key is the name up to its first dot; the table comes as the
  // exchange sort left it (byte order), and equal keys keep that order.
  ordering.key = OrderKey::Dos;
  // The keys are "Tribe", "ABBA", "Tribe" and "Tribe", so only ABBA.mp3 moves and the other three
  // stay as listed.
  EXPECT_EQ(Arranged(Files({"A Tribe.mp3", "ABBA.mp3", "Tribe.txt", "The Tribe.mp3"}), ordering),
            (Names{"ABBA.mp3", "A Tribe.mp3", "Tribe.txt", "The Tribe.mp3"}));
}

// In plain byte order "_" (0x5F) lies between the capitals and the small letters, so "_x"
// separates "Alpha" from "alpha". Folding to capitals moves it behind every letter; folding to
// small letters would put it in front, which the expected lists rule out.
TEST(Orders, IgnoreCaseInTheByteOrders) {
  Ordering ordering{OrderKey::Name};
  const std::vector<OrderItem> items = Files({"beta", "Alpha", "_x", "ALPHA", "alpha"});
  EXPECT_EQ(Arranged(items, ordering), (Names{"ALPHA", "Alpha", "_x", "alpha", "beta"}));
  ordering.letter_case = LetterCase::IgnoreAscii;
  // As upper case, as DOS names were: "_" after the letters; equal names by their bytes.
  EXPECT_EQ(Arranged(items, ordering), (Names{"ALPHA", "Alpha", "alpha", "beta", "_x"}));
  // Letters beyond ASCII keep their bytes.
  EXPECT_EQ(Arranged(Files({"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "zed"}), ordering),
            (Names{"zed", "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"}));
  ordering.key = OrderKey::Dos;
  // The keys fold to "A", "_", "A", "B", "B". Unlike the Name key, this one does not settle ties
  // by bytes: "b.TXT" stays ahead of "B" because it was listed first.
  EXPECT_EQ(Arranged(Files({"A.txt", "_.x", "a.doc", "b.TXT", "B"}), ordering),
            (Names{"A.txt", "a.doc", "b.TXT", "B", "_.x"}));
  // Reverse turns equal keys round as well, so "B" now precedes "b.TXT".
  ordering.direction = Direction::Reverse;
  EXPECT_EQ(Arranged(Files({"A.txt", "_.x", "a.doc", "b.TXT", "B"}), ordering),
            (Names{"_.x", "B", "b.TXT", "a.doc", "A.txt"}));
}

// Group::Last ranks below the folder place and above the key: folders and files each get a tail of
// their own.
TEST(Orders, LastAndListedGroups) {
  std::vector<OrderItem> items = {
      {"._01.mp3", ItemKind::File, 0},      {"02.mp3", ItemKind::File, 0},
      {".Trash-1000", ItemKind::Folder, 0}, {"01.mp3", ItemKind::File, 0},
      {"._02.mp3", ItemKind::File, 0},      {"Album", ItemKind::Folder, 0},
  };
  for (OrderItem& item : items) {
    if (item.name.starts_with(".")) item.group = Group::Last;
  }
  struct GroupRow {
    Ordering ordering;
    Names expected;
  };
  // With folders first, .Trash-1000 follows Album but still precedes 01.mp3. Reverse leaves the
  // last group at the end and turns round only what is inside it.
  const std::vector<GroupRow> rows = {
      {{OrderKey::Name, Direction::Forward, FolderPlace::Mixed},
       {"01.mp3", "02.mp3", "Album", ".Trash-1000", "._01.mp3", "._02.mp3"}},
      {{OrderKey::Name, Direction::Reverse, FolderPlace::Mixed},
       {"Album", "02.mp3", "01.mp3", "._02.mp3", "._01.mp3", ".Trash-1000"}},
      {{OrderKey::Name, Direction::Forward, FolderPlace::First},
       {"Album", ".Trash-1000", "01.mp3", "02.mp3", "._01.mp3", "._02.mp3"}},
      {{OrderKey::Dos, Direction::Forward, FolderPlace::Last},
       {"02.mp3", "01.mp3", "._01.mp3", "._02.mp3", "Album", ".Trash-1000"}},
  };
  // The --last patterns alone: these names are junk too, which is put last by default.
  for (const GroupRow& row : rows) {
    Ordering ordering = row.ordering;
    ordering.junk = JunkPlace::Keep;
    EXPECT_EQ(Arranged(items, ordering), row.expected);
  }

  // A playlist's files first, in its order, whatever the key and direction; the rest after.
  std::vector<OrderItem> listed = Files({"a.mp3", "c.mp3", "d.mp3", "b.mp3", "._e.mp3"});
  listed[1].group = Group::Listed;  // c: the playlist's first
  listed[1].listed_at = 0;
  listed[3].group = Group::Listed;  // b: its second
  listed[3].listed_at = 1;
  listed[4].group = Group::Last;
  EXPECT_EQ(Arranged(listed, {OrderKey::Natural}),
            (Names{"c.mp3", "b.mp3", "a.mp3", "d.mp3", "._e.mp3"}));
  // Only the files outside the playlist turn round: "d.mp3" now precedes "a.mp3", while "c.mp3"
  // and "b.mp3" keep the order of their listed_at.
  EXPECT_EQ(Arranged(listed, {OrderKey::Natural, Direction::Reverse}),
            (Names{"c.mp3", "b.mp3", "d.mp3", "a.mp3", "._e.mp3"}));
}

// The draw must not depend on the order of the listing, or the same folder and seed could give
// another result after its entries have moved.
TEST(Orders, RandomIsTheSeedsAndTheNamesAlone) {
  const Names names = {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"};
  Ordering ordering{OrderKey::Random};
  ordering.seed = 42;
  const Names first = Arranged(Files(names), ordering);
  // The same whatever order the directory lists them in.
  EXPECT_EQ(Arranged(Files({"f.mp3", "d.mp3", "b.mp3", "a.mp3", "c.mp3", "e.mp3"}), ordering),
            first);
  // Sorted again, the result must equal the names given: none lost and none twice.
  Names sorted = first;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, names);
  // Pinned: the standard's engine and the draw of our own make it on every machine.
  EXPECT_EQ(first, (Names{"d.mp3", "b.mp3", "f.mp3", "c.mp3", "e.mp3", "a.mp3"}));
  // Zero is a seed like any other and does not mean that none was set.
  ordering.seed = 0;
  EXPECT_EQ(Arranged(Files(names), ordering),
            (Names{"d.mp3", "e.mp3", "f.mp3", "b.mp3", "c.mp3", "a.mp3"}));
  // The smallest sizes have only one possible order, whatever the seed.
  EXPECT_EQ(Shuffle(0, 7), std::vector<std::size_t>{});
  EXPECT_EQ(Shuffle(1, 7), std::vector<std::size_t>{0});
  // The --last files are shuffled among themselves, after the others.
  std::vector<OrderItem> items = Files(names);
  items[0].group = Group::Last;
  ordering.seed = 42;
  const Names with_last = Arranged(items, ordering);
  EXPECT_EQ(with_last.back(), "a.mp3");
}

// The seeds are fixed, 0 to 47999, so the counts are the same on each run and the test cannot fail
// by chance now and then.
TEST(Orders, ShuffleIsUniform) {
  // Every order of four names, 24 in all, over 48000 seeds: each is drawn 2000 times
  // on average; a biased draw (modulo bias, an off-by-one swap) misses by far more.
  std::map<std::vector<std::size_t>, int> seen;
  for (std::uint64_t seed = 0; seed < 48000; ++seed) ++seen[Shuffle(4, seed)];
  // All 24 orders must turn up. A swap that never leaves an element in its place reaches only the
  // 6 cyclic orders of four and fails here.
  EXPECT_EQ(seen.size(), 24u);
  for (const auto& [order, count] : seen) {
    // For a fair draw the standard deviation is about 44 (the root of 48000 * 1/24 * 23/24), so
    // the 200 allowed on either side is more than four times that.
    EXPECT_GT(count, 1800);
    EXPECT_LT(count, 2200);
  }
}
}  // namespace
}  // namespace kovalin
