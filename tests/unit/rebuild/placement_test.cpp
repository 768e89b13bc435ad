// Where re-created entries land: the entry counts of the drivers, the mount options
// that decide them, and the first-fit plan with its placeholders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/directory_slots.h"
#include "rebuild/placement.h"

namespace kovalin::rebuild {
namespace {

using dos::MountOptions;
using dos::ShortNameRule;
using dos::VolumeDriver;

constexpr MountOptions kMixed{VolumeDriver::Vfat, ShortNameRule::UpperOnly, false};
constexpr MountOptions kWinnt{VolumeDriver::Vfat, ShortNameRule::OneCase, false};
constexpr MountOptions kMixedUtf8{VolumeDriver::Vfat, ShortNameRule::UpperOnly, true};
constexpr MountOptions kMsdos{VolumeDriver::Msdos, ShortNameRule::UpperOnly, false};
constexpr MountOptions kExfat{VolumeDriver::Exfat, ShortNameRule::UpperOnly, true};

TEST(Placement, PlaceholderBytesAsACutLeavesThem) {
  const std::string text(PlaceholderText());
  const struct {
    std::string content;
    PlaceholderBytes judged;
  } rows[] = {
      {text, PlaceholderBytes::Placeholder},
      {"", PlaceholderBytes::Placeholder},                  // created, its text never written
      {text.substr(0, 20), PlaceholderBytes::Placeholder},  // a prefix that reached the medium
      {text + "x", PlaceholderBytes::Other},
      {"kovalin holds a directory entry", PlaceholderBytes::Placeholder},
      {"my own notes", PlaceholderBytes::Other},
      {std::string(10, '\0'), PlaceholderBytes::Other},  // zeros a cut leaves in a cluster
  };
  for (const auto& row : rows)
    EXPECT_EQ(JudgePlaceholderBytes(row.content), row.judged) << row.content;
}

TEST(Placement, EntriesANameTakes) {
  struct Row {
    std::string name;
    MountOptions options;
    int entries;
  };
  const std::string e13 = [] {
    std::string s;
    for (int k = 0; k < 13; ++k) s += "\xC3\xA9";
    return s;
  }();
  const Row rows[] = {
      {"ZZTOP.MP3", kMixed, 1},
      {"README", kMixed, 1},
      {"123.456", kMixed, 1},     // no letters: either case
      {"song01.mp3", kMixed, 2},  // how mtools and Windows write it: one entry; vfat: two
      {"song01.mp3", kWinnt, 1},
      {"song01.MP3", kWinnt, 1},  // each part of one case
      {"Song01.mp3", kWinnt, 2},
      {"kovalin.map", kMixed, 2},
      {"zk_temp", kMixed, 2},
      {"zk_temp", kWinnt, 1},
      {"ABCDEFGHI.TXT", kMixed, 2},  // base over 8
      {"ABC.TEXT", kMixed, 2},       // extension over 3
      {"A.B.C", kMixed, 2},          // a second dot
      {".PROFILE", kMixed, 2},
      {"AB CD.TXT", kMixed, 2},
      {"A+B.TXT", kMixed, 2},
      {"A~1.TXT", kMixed, 1},
      {"ABCDEFGHIJKLM", kMixed, 2},  // 13 characters: one long-name slot
      {"ABCDEFGHIJKLMN", kMixed, 3},
      {"Track 01 - Some Long Title.mp3", kMixed, 4},
      {e13, kMixedUtf8, 2},                     // 13 characters in UTF-8
      {e13, kMixed, 3},                         // the same bytes read as one character each
      {"\xF0\x9F\x8E\xB5.MP3", kMixedUtf8, 2},  // a surrogate pair counts two
      {"Track 01 - Some Long Title.mp3", kMsdos, 1},
      {"ZK000001.KVS", kExfat, 3},
      {"ABCDEFGHIJKLMNO", kExfat, 3},
      {"ABCDEFGHIJKLMNOP", kExfat, 4},
  };
  for (const Row& row : rows) EXPECT_EQ(EntriesFor(row.name, row.options), row.entries) << row.name;
  EXPECT_EQ(EntriesFor(PlaceholderName(1), kMixed), 1);
}

TEST(Placement, MountOptionsFromMountinfo) {
  struct Row {
    std::string line;
    MountOptions options;
  };
  const Row rows[] = {
      {"36 25 98:0 / /mnt rw,relatime - vfat /dev/ubda rw,fmask=0022,dmask=0022,codepage=437,"
       "iocharset=iso8859-1,shortname=mixed,errors=remount-ro",
       kMixed},
      {"36 25 8:17 / /media/stick rw,nosuid shared:7 - vfat /dev/sdb1 "
       "rw,shortname=winnt,utf8,errors=remount-ro",
       MountOptions{VolumeDriver::Vfat, ShortNameRule::OneCase, true}},
      {"36 25 8:17 / /m rw - vfat /dev/sdb1 rw,iocharset=utf8", kMixedUtf8},
      {"36 25 8:17 / /m rw - msdos /dev/sdb1 rw,fmask=0022", kMsdos},
      {"36 25 0:40 / /m rw - exfat /dev/sdb1 rw,iocharset=utf8", kExfat},
      {"46 28 7:3 / /m rw,relatime - fuseblk /dev/loop3 rw,user_id=0,allow_other", MountOptions{}},
      {"22 28 0:21 / /proc rw,relatime - proc proc rw", MountOptions{}},
  };
  for (const Row& row : rows) {
    const auto parsed = dos::ParseMountInfoLine(row.line);
    ASSERT_TRUE(parsed) << row.line;
    EXPECT_EQ(dos::MountOptionsOf(*parsed), row.options) << row.line;
  }
  const auto parsed = dos::ParseMountInfoLine(rows[1].line);
  EXPECT_EQ(parsed->minor, 17u);
  EXPECT_EQ(parsed->source, "/dev/sdb1");
}

// "X" a taken slot, "." a free one.
SlotMap Map(std::string_view text, bool can_grow = true) {
  SlotMap map;
  for (const char c : text) map.taken.push_back(c == 'X');
  map.can_grow = can_grow;
  return map;
}

TEST(Placement, PlanFillsOnlyTheGapsALaterFileWouldTake) {
  struct Row {
    std::string what;
    SlotMap map;
    std::vector<int> needs;
    int placeholder_size;
    std::vector<int> placeholders;
    std::vector<int> first_slots;
    int missing;
  };
  const Row rows[] = {
      // A one-slot name after a long one between two folders: the gap in front is filled.
      {"folder gap", Map("XX...X...X"), {3, 1}, 1, {0, 0}, {2, 6}, 0},
      {"short name after a long one", Map("XX..X"), {3, 1}, 1, {0, 2}, {5, 8}, 0},
      // Placeholders fill from the start, the short runs too; a slot too small for the
      // next file waits until a smaller one comes.
      {"holes of several sizes", Map("X.X..X...X"), {4, 2, 1}, 1, {0, 5, 1}, {10, 14, 16}, 0},
      {"nothing to fill", Map("XX......"), {2, 2, 2}, 1, {0, 0, 0}, {2, 4, 6}, 0},
      {"a free tail is used and grown", Map("XX.."), {3}, 1, {0}, {2}, 0},
      // exFAT: a three-entry gap before a name needing four; placeholders of three.
      {"exFAT gap", Map("XXX...X"), {4, 3}, 3, {0, 1}, {7, 11}, 0},
      {"fixed root that fits", Map("XX....", false), {2, 2}, 1, {0, 0}, {2, 4}, 0},
      {"fixed root short by three", Map("XX....", false), {2, 2, 3}, 1, {0, 0, 0}, {2, 4, 6}, 3},
  };
  for (const Row& row : rows) {
    const PlacementPlan plan = PlanPlacement(row.map, row.needs, row.placeholder_size);
    EXPECT_EQ(plan.placeholders_before, row.placeholders) << row.what;
    EXPECT_EQ(plan.first_slot, row.first_slots) << row.what;
    EXPECT_EQ(plan.missing, row.missing) << row.what;
  }
}

TEST(Placement, MapOfAScanLeavesTheMovingFilesOut) {
  dos::DirectorySlots slots;
  slots.size = 16;
  slots.entries = {
      {0, "ALPHAS~1.MP3", "Alpha Song Long Name.mp3"},  // 1 + 2 slots
      {3, "DIR1", ""},
      {5, "ZZTOP.MP3", ""},  // slot 4 is a hole
      {6, "KOVALIN.MAP", "kovalin.map"},
  };
  const SlotMap map = MapOfDirectory(slots, kMixed, {"alpha song long name.MP3", "ZZTOP.MP3"});
  const std::vector<bool> expected = {false, false, false, true,  false, false, true,  true,
                                      false, false, false, false, false, false, false, false};
  EXPECT_EQ(map.taken, expected);
  EXPECT_TRUE(map.can_grow);
}

// A full root of 8.3 files written by mtools, in a shuffled order, as the kernel's vfat
// driver has measured it: the list file and zk_temp are made while every file is still
// there, and each takes two entries where lower-case names need a long name.
TEST(Placement, ShortfallOfAFixedRootCountsWhatTheRunMakes) {
  const struct {
    int size;
    int files;
    MountOptions options;
    int short_by;
  } rows[] = {
      {64, 59, kMixed, 0},   {64, 60, kMixed, 0},
      {64, 61, kMixed, 1},   {64, 62, kMixed, 2},
      {64, 63, kMixed, 3},   {64, 64, kMixed, 4},
      {224, 220, kMixed, 0}, {224, 221, kMixed, 1},
      {224, 222, kMixed, 2}, {224, 223, kMixed, 3},
      {224, 224, kMixed, 4}, {64, 62, kWinnt, 0},  // one entry each for "kovalin.map" and "zk_temp"
      {64, 63, kWinnt, 1},   {64, 64, kWinnt, 2},
      {64, 63, kMsdos, 1},
  };
  for (const auto& row : rows) {
    dos::DirectorySlots slots;
    slots.size = row.size;
    slots.fixed = true;
    std::vector<std::string> moving;
    for (int k = 0; k < row.files; ++k) {
      // Written out of order, so the files come back in another order than they stand.
      const std::string name = "F" + std::to_string(1000 + (k * 37) % row.files) + ".TXT";
      slots.entries.push_back({k, name, ""});
      moving.push_back("F" + std::to_string(1000 + k) + ".TXT");
    }
    moving.emplace_back("kovalin.map");
    const std::vector<std::string> made = {"kovalin.map", "zk_temp"};
    EXPECT_EQ(EntriesShort(slots, row.options, made, moving), row.short_by)
        << row.files << " of " << row.size;
  }
}

TEST(Placement, ShortfallOnlyWhereTheDirectoryCannotGrow) {
  dos::DirectorySlots slots;
  slots.size = 4;
  slots.entries = {{0, "A.TXT", ""}, {1, "B.TXT", ""}, {2, "C.TXT", ""}, {3, "D.TXT", ""}};
  const std::vector<std::string> made = {"kovalin.map", "zk_temp"};
  const std::vector<std::string> moving = {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "kovalin.map"};
  EXPECT_EQ(EntriesShort(slots, kMixed, made, moving), 0);
  // An interrupted run's zk_temp with files in it is kept: only the list file is made,
  // behind it.
  slots.fixed = true;
  slots.size = 6;
  slots.entries = {{0, "A.TXT", ""}, {1, "B.TXT", ""}, {2, "C.TXT", ""}, {3, "ZK_TEMP", "zk_temp"}};
  EXPECT_EQ(
      EntriesShort(slots, kMixed, {"kovalin.map"}, {"A.TXT", "B.TXT", "C.TXT", "kovalin.map"}), 1);
  EXPECT_EQ(
      EntriesShort(slots, kWinnt, {"kovalin.map"}, {"A.TXT", "B.TXT", "C.TXT", "kovalin.map"}), 0);
}

TEST(Placement, PlaceholderNames) {
  EXPECT_EQ(PlaceholderName(1), "ZK000001.KVS");
  EXPECT_TRUE(IsPlaceholderName("ZK000001.KVS"));
  EXPECT_TRUE(IsPlaceholderName("zk123456.kvs"));  // as the msdos driver shows it
  for (const char* other :
       {"ZK00001.KVS", "ZK0000011.KVS", "ZKA00001.KVS", "ZK000001.TXT", "zk_temp"}) {
    EXPECT_FALSE(IsPlaceholderName(other)) << other;
  }
}

}  // namespace
}  // namespace kovalin::rebuild
