// The orders of kovalin's own options, on names that trip naive code. Every expected
// order is written out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sort/collation.h"
#include "sort/order.h"

namespace kovalin {
namespace {

using Names = std::vector<std::string>;

Collator OpenCollator(const std::string& locale) {
  std::string error;
  std::optional<Collator> collator = Collator::Open(locale, error);
  if (!collator) ADD_FAILURE() << "no collation for '" << locale << "': " << error;
  return std::move(*collator);
}

Names Arranged(const std::vector<OrderItem>& items, const Ordering& ordering, const std::string& locale = "") {
  const Collator collator = OpenCollator(locale);
  Names out;
  for (const std::size_t k : ArrangeItems(items, ordering, &collator)) out.push_back(items[k].name);
  return out;
}

std::vector<OrderItem> Files(const Names& names) {
  std::vector<OrderItem> items;
  for (const std::string& name : names) items.push_back({name, ItemKind::File, 0});
  return items;
}

struct Row {
  const char* what;
  Names listed;
  Names natural;  // root collation
  Names name;     // unsigned bytes of the whole name
};

TEST(Orders, NaturalAndNameKeysOnTrickyNames) {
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
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Arranged(Files(row.listed), {OrderKey::Natural}), row.natural);
    EXPECT_EQ(Arranged(Files(row.listed), {OrderKey::Name}), row.name);
    Names reversed(row.natural.rbegin(), row.natural.rend());
    EXPECT_EQ(Arranged(Files(row.listed), {OrderKey::Natural, Direction::Reverse}), reversed);
  }
}

TEST(Orders, GermanAndSwedishPlaceUmlautsDifferently) {
  const Names listed = {"zoo", "\xC3\x96l", "Zebra", "ost", "\xC3\x84rger", "apple"};
  EXPECT_EQ(Arranged(Files(listed), {OrderKey::Natural}, "de_DE"),
            (Names{"apple", "\xC3\x84rger", "\xC3\x96l", "ost", "Zebra", "zoo"}));
  EXPECT_EQ(Arranged(Files(listed), {OrderKey::Natural}, "sv_SE"),
            (Names{"apple", "ost", "Zebra", "zoo", "\xC3\x84rger", "\xC3\x96l"}));
}

TEST(Orders, TimeOldestFirstTiesByNatural) {
  const std::vector<OrderItem> items = {
      {"a.jpg", ItemKind::File, 200}, {"B.jpg", ItemKind::File, 100}, {"c.jpg", ItemKind::File, 100},
      {"b.jpg", ItemKind::File, 100}, {"1969.jpg", ItemKind::File, -5},
  };
  EXPECT_EQ(Arranged(items, {OrderKey::Time}), (Names{"1969.jpg", "b.jpg", "B.jpg", "c.jpg", "a.jpg"}));
  EXPECT_EQ(Arranged(items, {OrderKey::Time, Direction::Reverse}),
            (Names{"a.jpg", "c.jpg", "B.jpg", "b.jpg", "1969.jpg"}));
}

TEST(Orders, FolderPlaces) {
  const std::vector<OrderItem> items = {
      {"b.mp3", ItemKind::File, 0}, {"Album 10", ItemKind::Folder, 0}, {"a.mp3", ItemKind::File, 0},
      {"Album 9", ItemKind::Folder, 0}, {"album.x", ItemKind::Folder, 0},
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

TEST(Orders, CollationLocaleFromTheEnvironment) {
  struct LocaleRow {
    const char* lc_all;
    const char* lc_collate;
    const char* lang;
    const char* expected;
  };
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

}  // namespace
}  // namespace kovalin
