// The layout of a directory of the kernel's vfat and msdos drivers, derived from
// readdir's offsets: each entry begins at the d_off of the one listed before it, and
// the driver is asked only about names whose long-name slots the listing cannot tell.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/directory_slots.h"

namespace kovalin::dos {
namespace {

// Checks how the slots of a FAT directory are worked out from listed names and offsets, using
// hand-made listings and no real volume. Layout passes a listing to FatLayoutFromOffsets and
// flattens the answer into values that compare directly with a literal table. Two smaller tables
// cover the steps around it: whether a name could be a plain short one, and how the driver should
// be asked about entries left open. Offsets count bytes and a slot takes 32 of them, so offset 160
// means slot 5.
struct Entry {
  int first;
  std::string name;
  bool long_name;  // surely has long-name slots
  bool open;       // only the driver can tell
  bool operator==(const Entry&) const = default;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside Entry for
// failures to print readable entries.
void PrintTo(const Entry& e, std::ostream* out) {
  *out << "{" << e.first << " " << e.name << (e.long_name ? " long" : "") << (e.open ? " open" : "")
       << "}";
}

std::optional<std::vector<Entry>> Layout(const std::vector<ListedOffset>& listed,
                                         DirectoryPlace place,
                                         VolumeDriver driver = VolumeDriver::Vfat) {
  // A directory of 128 slots is 4096 bytes long, the bound the table's last case goes past.
  const std::optional<FatListing> listing = FatLayoutFromOffsets(listed, 128, place, driver);
  if (!listing) return std::nullopt;
  EXPECT_EQ(listing->slots.size, 128);
  EXPECT_EQ(listing->positions.size(), listing->slots.entries.size());
  std::vector<Entry> out;
  for (std::size_t k = 0; k < listing->slots.entries.size(); ++k) {
    const SlotEntry& entry = listing->slots.entries[k];
    bool open = false;
    // The unknown list holds indexes into the entries, not slot numbers, so it is compared with k.
    for (const std::size_t u : listing->unknown) open = open || u == k;
    // Only an entry sure to have long-name slots carries a long name. An open one still shows its
    // listed name as the short name.
    out.push_back({entry.first_slot, entry.long_name.empty() ? entry.short_name : entry.long_name,
                   !entry.long_name.empty(), open});
  }
  return out;
}

// Length decides, not case or character set: lower case, blanks and accented letters pass.
// "A.B.TXT" splits at its last dot into "A.B" and "TXT". A true answer is only a "may", since such
// a name can still have long-name slots.
TEST(MayBeShortName, AtMostEightCharactersBeforeTheLastDotAndThreeAfter) {
  const struct {
    const char* name;
    bool short_form;
  } cases[] = {
      {"SONG.MP3", true},
      {"song01.mp3", true},
      {"README", true},
      {"ABCDEFGH", true},
      {"A.B.TXT", true},
      {"x.", true},
      {"a b.txt", true},
      {"\xc3\xa9t\xc3\xa9.mp3", true},
      {"ABCDEFGHI", false},
      {"ABCDEFGHI.MP3", false},
      {"a.mpeg", false},
      {".hidden", false},
      {"Kilo Long Name.mp3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MayBeShortName(c.name), c.short_form) << c.name;
}

TEST(FatLayoutFromOffsets, EachEntryBeginsWhereTheOneBeforeLeftOff) {
  using Entries = std::vector<Entry>;
  const std::string long_name = "Kilo Long File Name 01.mp3";  // 26 characters: 2 long-name slots
  // In the first case ".." ends at 64, so the long name begins at slot 2. It takes two slots of 13
  // characters plus its own entry and ends at slot 5, offset 160. "X.MP3" then runs from 5 to 6,
  // leaving no room for long-name slots. The last entry's offset says nothing about its length, so
  // it stays open under vfat.
  const struct {
    const char* what;
    std::vector<ListedOffset> listed;
    DirectoryPlace place;
    // A gap after a short name is open only under vfat, where it may hide long-name slots. Under
    // msdos "A.MP3" may span slots 0 to 2 and is still settled.
    VolumeDriver driver;
    // No value means the whole listing is refused: 70 is no multiple of 32, 64 comes after 96, and
    // 8192 would start an entry at slot 256 of 128.
    std::optional<Entries> expected;
  } cases[] = {
      {"a subdirectory: dots, a long name, an 8.3 name followed at once, the last one open",
       {{".", 32}, {"..", 64}, {long_name, 160}, {"X.MP3", 192}, {"song01.mp3", 4096}},
       DirectoryPlace::Below,
       VolumeDriver::Vfat,
       Entries{{0, ".", false, false},
               {1, "..", false, false},
               {2, long_name, true, false},
               {5, "X.MP3", false, false},
               {6, "song01.mp3", false, true}}},
      {"deleted slots after an 8.3 name leave it open",
       {{".", 32}, {"..", 64}, {"a.mp3", 192}, {"b.mp3", 224}, {"c.mp3", 4096}},
       DirectoryPlace::Below,
       VolumeDriver::Vfat,
       Entries{{0, ".", false, false},
               {1, "..", false, false},
               {2, "a.mp3", false, true},
               {6, "b.mp3", false, false},
               {7, "c.mp3", false, true}}},
      {"a root whose first entry is in slot 0 (the driver reports position 2)",
       {{".", 1}, {"..", 2}, {"A.MP3", 32}, {long_name, 128}, {"B.MP3", 16384}},
       DirectoryPlace::Root,
       VolumeDriver::Vfat,
       Entries{{0, "A.MP3", false, false}, {1, long_name, true, false}, {4, "B.MP3", false, true}}},
      {"a root with its label in slot 0",
       {{".", 1}, {"..", 32}, {"A.MP3", 64}, {"B.MP3", 16384}},
       DirectoryPlace::Root,
       VolumeDriver::Vfat,
       Entries{{1, "A.MP3", false, false}, {2, "B.MP3", false, true}}},
      {"msdos: no entry has long-name slots, none is open",
       {{".", 1}, {"..", 2}, {"A.MP3", 96}, {"B.MP3", 128}, {"C.MP3", 16384}},
       DirectoryPlace::Root,
       VolumeDriver::Msdos,
       Entries{{0, "A.MP3", false, false}, {3, "B.MP3", false, false}, {4, "C.MP3", false, false}}},
      {"an empty subdirectory",
       {{".", 32}, {"..", 16384}},
       DirectoryPlace::Below,
       VolumeDriver::Vfat,
       Entries{{0, ".", false, false}, {1, "..", false, false}}},
      {"positions that are not slots",
       {{".", 32}, {"..", 70}, {"A.MP3", 96}},
       DirectoryPlace::Below,
       VolumeDriver::Vfat,
       std::nullopt},
      {"positions that go back",
       {{".", 32}, {"..", 96}, {"A.MP3", 64}, {"B.MP3", 128}},
       DirectoryPlace::Below,
       VolumeDriver::Vfat,
       std::nullopt},
      {"an entry past the directory's end",
       {{".", 32}, {"..", 4096 * 2}, {"A.MP3", 4096 * 3}},
       DirectoryPlace::Below,
       VolumeDriver::Vfat,
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Layout(c.listed, c.place, c.driver), c.expected) << c.what;
}

// The turning point is half the entries: 500 unknown of 1000 are asked one by one, 501 lead to a
// pass over the whole directory. One of one is more than half, so it takes the whole pass too.
TEST(FatNamesPassFor, TheDriverIsAskedInTheWayThatCostsFewerCalls) {
  const struct {
    std::size_t unknown, entries;
    FatNamesPass pass;
  } cases[] = {
      {0, 1000, FatNamesPass::None},        {1, 1000, FatNamesPass::EachEntry},
      {500, 1000, FatNamesPass::EachEntry}, {501, 1000, FatNamesPass::WholeDirectory},
      {1, 1, FatNamesPass::WholeDirectory},
  };
  for (const auto& c : cases) EXPECT_EQ(FatNamesPassFor(c.unknown, c.entries), c.pass) << c.unknown;
}

}  // namespace
}  // namespace kovalin::dos
