// The FAT side's pure rules: the boot sector's checks, the chains, the long-name
// rules of a directory's entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fat/fat.h"
#include "volume_image.h"

namespace kovalin::fat {
namespace {

using Buffer = std::vector<std::byte>;

// A FAT16 boot sector as mkfs.fat writes one for a 20 MB image.
Buffer Fat16Boot() {
  Buffer b(512, std::byte{0});
  // A view of b for the Put16 calls, so what they write lands in the buffer returned; b must not
  // be resized while it is in use.
  const MutableBytes m(b);
  b[0] = std::byte{0xEB};
  b[1] = std::byte{0x3C};
  b[2] = std::byte{0x90};
  Put16(m, 11, 512);
  b[13] = std::byte{4};
  // Data starts after 4 reserved sectors, 2 FATs of 40 and 512 root entries of 32 bytes, which
  // fill 32 sectors: 4 + 80 + 32 = 116. That leaves (40000 - 116) / 4 = 9971 clusters, within the
  // range of FAT16.
  Put16(m, 14, 4);
  b[16] = std::byte{2};
  Put16(m, 17, 512);
  Put16(m, 19, 40000);
  Put16(m, 22, 40);
  // This text does not decide the type: the test of types below keeps it and still expects FAT12
  // once the clusters are larger.
  std::memcpy(b.data() + 54, "FAT16   ", 8);
  b[510] = std::byte{0x55};
  b[511] = std::byte{0xAA};
  return b;
}

// One change to the boot sector made above: `value` is written at byte `at`. A width of 0 writes
// nothing.
struct BootRow {
  const char* what;
  std::size_t at;
  unsigned width;  // 1 or 2 bytes
  unsigned value;
  const char* refusal;  // nullptr: accepted
};

TEST(FatBoot, EachCheckRefusesByName) {
  // Each value breaks one rule while the other fields stay good. 256 is a power of two but below
  // the smallest sector, 512. 17 root entries take 544 bytes, more than one sector and less than
  // two. A FAT of 2 sectors holds 512 entries for thousands of clusters. A total of 100 sectors
  // ends before the data area would start, at sector 116.
  const BootRow rows[] = {
      {"as made", 0, 0, 0, nullptr},
      {"sector size 768", 11, 2, 768, "the sector size (768 bytes)"},
      {"sector size 256", 11, 2, 256, "the sector size (256 bytes)"},
      {"cluster size 3", 13, 1, 3, "the cluster size (3 sectors)"},
      {"cluster size 0", 13, 1, 0, "the cluster size (0 sectors)"},
      {"no reserved sector", 14, 2, 0, "the reserved sector count is 0"},
      {"three FATs", 16, 1, 3, "the FAT count (3)"},
      {"no FAT", 16, 1, 0, "the FAT count (0)"},
      {"root of 17 entries", 17, 2, 17, "the root entry count (17) does not fill whole sectors"},
      {"no root entries", 17, 2, 0, "the root entry count (0)"},
      {"total beyond the device", 19, 2, 50000, "the total size (50000 sectors) is more than"},
      {"total 0", 19, 2, 0, "the total size is 0 sectors"},
      {"FAT too small", 22, 2, 2, "the FAT size (2 sectors) is too small"},
      {"no room for data", 19, 2, 100, "leaves no room for data"},
  };
  for (const BootRow& row : rows) {
    Buffer boot = Fat16Boot();
    if (row.width == 1) boot[row.at] = std::byte(row.value);
    if (row.width == 2) Put16(boot, row.at, static_cast<std::uint16_t>(row.value));
    // The device is exactly as large as the boot sector's total of 40000 sectors, so 50000 is too
    // many.
    const Checked<FatGeometry> parsed = ParseFatBoot(boot, 40000 * 512);
    if (row.refusal == nullptr) {
      EXPECT_TRUE(parsed.ok()) << row.what << ": " << parsed.error().line;
      continue;
    }
    ASSERT_FALSE(parsed.ok()) << row.what;
    // The kind matters as well as the text: these are volumes found to be bad.
    EXPECT_EQ(parsed.error().kind, Refused::BadVolume) << row.what;
    EXPECT_NE(parsed.error().line.find(row.refusal), std::string::npos)
        << row.what << ": " << parsed.error().line;
  }
}

TEST(FatBoot, TypeByClusterCountAndDirtyMark) {
  struct Row {
    unsigned per_cluster;
    FatBits bits;
  };
  // 40000 sectors, 40 sectors per FAT: 9990 clusters of 4 sectors is FAT16; of 32
  // sectors, 1248 clusters is FAT12.
  for (const Row row : {Row{4, FatBits::Fat16}, Row{32, FatBits::Fat12}}) {
    Buffer boot = Fat16Boot();
    // Larger clusters alone change the type: 32 sectors each leave fewer than 4085 clusters, the
    // point where FAT16 begins.
    boot[13] = std::byte(row.per_cluster);
    const Checked<FatGeometry> parsed = ParseFatBoot(boot, 40000 * 512);
    ASSERT_TRUE(parsed.ok()) << parsed.error().line;
    EXPECT_EQ(parsed.value().bits, row.bits);
    EXPECT_FALSE(parsed.value().dirty_flag);
  }
  Buffer dirty = Fat16Boot();
  // On FAT12 and FAT16, bit 0 of byte 37 marks a volume that was not cleanly unmounted. It is
  // reported and the volume is still accepted.
  dirty[37] = std::byte{0x01};
  EXPECT_TRUE(ParseFatBoot(dirty, 40000 * 512).value().dirty_flag);
}

TEST(FatBoot, WhatLooksLikeFat) {
  EXPECT_TRUE(LooksLikeFat(Fat16Boot()));
  Buffer zero(512, std::byte{0});
  EXPECT_FALSE(LooksLikeFat(zero));
  Buffer no_signature = Fat16Boot();
  // One wrong byte of the two-byte signature is enough.
  no_signature[510] = std::byte{0};
  EXPECT_FALSE(LooksLikeFat(no_signature));
  Buffer exfat = Fat16Boot();
  // All other fields still describe a FAT16 volume, so the name at byte 3 alone has to rule it
  // out.
  std::memcpy(exfat.data() + 3, "EXFAT   ", 8);
  EXPECT_FALSE(LooksLikeFat(exfat));
  // A bad sector size on what is plainly FAT is a bad volume, not no volume.
  Buffer bad = Fat16Boot();
  Put16(bad, 11, 768);
  EXPECT_TRUE(LooksLikeFat(bad));
}

// A FAT16 table of `clusters` clusters with the given links.
FatTable Table(std::uint32_t clusters,
               const std::vector<std::pair<std::uint32_t, std::uint16_t>>& links) {
  // Clusters are numbered from 2, so the table has two entries more than there are clusters. An
  // entry without a link stays 0, which marks a free cluster.
  Buffer bytes((clusters + 2) * 2, std::byte{0});
  Put16(bytes, 0, 0xFFF8);
  Put16(bytes, 2, 0xFFFF);
  for (const auto& [cluster, value] : links) Put16(bytes, 2 * cluster, value);
  return FatTable(FatBits::Fat16, clusters, std::move(bytes));
}

TEST(FatChain, WholeChainsAndEachBreak) {
  struct Row {
    const char* what;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> links;
    std::uint32_t start;
    std::vector<std::uint32_t> chain;  // empty: refused
    const char* refusal;
  };
  // With 10 clusters the valid numbers are 2 to 11, so a link to 60 and a start at 1 both fall
  // outside. Values from FFF8h up end a chain and FFF7h marks a bad cluster. In the free-cluster
  // row, 2 leads to 3, whose entry is still 0.
  const Row rows[] = {
      {"one cluster", {{2, 0xFFFF}}, 2, {2}, nullptr},
      {"three, out of order", {{5, 3}, {3, 7}, {7, 0xFFF8}}, 5, {5, 3, 7}, nullptr},
      {"a loop", {{2, 3}, {3, 2}}, 2, {}, "loops"},
      {"into itself", {{4, 4}}, 4, {}, "loops"},
      {"into a free cluster", {{2, 3}}, 2, {}, "without an end of chain"},
      {"into a bad cluster", {{2, 0xFFF7}}, 2, {}, "bad cluster"},
      {"out of range", {{2, 60}}, 2, {}, "broken"},
      {"a start out of range", {}, 1, {}, "starts outside"},
  };
  for (const Row& row : rows) {
    const FatTable table = Table(10, row.links);
    // One flag for each cluster number, 0 to 11. Each row gets a new vector, since clusters
    // claimed by an earlier row would make a good chain look shared.
    std::vector<bool> owner(12, false);
    const Checked<std::vector<std::uint32_t>> chain = FollowChain(table, row.start, owner, "f");
    if (row.refusal == nullptr) {
      ASSERT_TRUE(chain.ok()) << row.what << ": " << chain.error().line;
      EXPECT_EQ(chain.value(), row.chain) << row.what;
    } else {
      ASSERT_FALSE(chain.ok()) << row.what;
      EXPECT_NE(chain.error().line.find(row.refusal), std::string::npos)
          << row.what << ": " << chain.error().line;
    }
  }
  // Two chains that meet are refused where the second one enters the first.
  const FatTable table = Table(10, {{2, 3}, {3, 0xFFFF}, {4, 3}});
  // Both calls share this vector. The first claims clusters 2 and 3; the second goes from 4 to 3,
  // which would be a whole chain by itself, and is refused only because 3 is taken.
  std::vector<bool> owner(12, false);
  EXPECT_TRUE(FollowChain(table, 2, owner, "a").ok());
  EXPECT_FALSE(FollowChain(table, 4, owner, "b").ok());
}

// ---- directory entries ----

Buffer Short(const char* name11, unsigned attribute = 0x20, unsigned case_bits = 0) {
  Buffer e(32, std::byte{0});
  // The name is the stored form, eight characters and three padded with blanks and no dot, so
  // `name11` must have at least 11 characters.
  std::memcpy(e.data(), name11, 11);
  e[11] = std::byte(attribute);
  e[12] = std::byte(case_bits);
  return e;
}

// The long-name entries of `name` for the short entry `name11`, as they stand before it.
std::vector<Buffer> Long(const std::u16string& name, const char* name11) {
  // Rounds up to entries of 13 units: 13 units take one entry, 14 take two.
  const std::size_t count = (name.size() + 12) / 13;
  std::u16string units = name;
  // A name that fills its last entry gets neither terminator nor padding. Otherwise one zero unit
  // ends it and FFFFh fills the rest.
  if (units.size() % 13 != 0) units.push_back(u'\0');
  while (units.size() % 13 != 0) units.push_back(u'\xFFFF');
  // The checksum of the 11 stored bytes ties the long name to its short entry, so `name11` must be
  // the very text given to Short.
  const std::uint8_t sum = ShortNameChecksum(Bytes(reinterpret_cast<const std::byte*>(name11), 11));
  // The 13 units stand in groups of five, six and two, around the attribute at byte 11, the
  // checksum at byte 13 and the cluster field at byte 26.
  static constexpr std::size_t offsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  std::vector<Buffer> entries;
  // The last part of the name comes first on disk, and part 1 stands right before the short entry.
  for (std::size_t n = count; n >= 1; --n) {
    Buffer e(32, std::byte{0});
    // The entry that comes first on disk also carries 40h: a name of two parts is numbered 42h,
    // then 01h.
    e[0] = std::byte((n == count ? 0x40 : 0) | n);
    e[11] = std::byte{0x0F};
    e[13] = std::byte(sum);
    for (std::size_t k = 0; k < 13; ++k)
      Put16(e, offsets[k], static_cast<std::uint16_t>(units[(n - 1) * 13 + k]));
    entries.push_back(e);
  }
  return entries;
}

Buffer Join(const std::vector<Buffer>& entries) {
  Buffer out;
  for (const Buffer& e : entries) out.insert(out.end(), e.begin(), e.end());
  // The zero bytes stand for two unused entries; a first byte of 0 ends a FAT directory.
  out.resize(out.size() + 64, std::byte{0});
  return out;
}

// `a` is taken by value, so lists such as `good` can be extended for one row and used again in the
// next.
std::vector<Buffer> With(std::vector<Buffer> a, const std::vector<Buffer>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FatDirectory, RecordsAndNames) {
  Buffer deleted = Short("GONE    TXT");
  deleted[0] = std::byte{0xE5};
  // By position: 0 the label, 1 the readme, 2 the deleted entry, 3 and 4 the long name's two
  // parts, 5 its short entry and 6 the folder.
  const std::vector<Buffer> entries =
      With(With({Short("STICK      ", 0x08), Short("README  TXT", 0x20, 0x18), deleted},
                Long(u"A long name \u00e9\u66f2.mp3", "ALONGN~1MP3")),
           {Short("ALONGN~1MP3"), Short("MUSIC      ", 0x10)});
  const Checked<std::vector<Record>> parsed = ParseFatDirectory(
      Join(entries), FatBits::Fat16, DirectoryRole::Root, "/", testing::TestNames());
  ASSERT_TRUE(parsed.ok()) << parsed.error().line;
  const std::vector<Record>& r = parsed.value();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].kind, RecordKind::Label);
  EXPECT_EQ(r[1].name, "readme.txt");  // the case bits of byte 12
  EXPECT_EQ(r[2].name, "A long name \u00e9\u66f2.mp3");
  EXPECT_EQ(r[2].first, 3u);  // the deleted entry is no record
  // A record spans its long-name entries and the short entry, so moving it has to move all three
  // together.
  EXPECT_EQ(r[2].count, 3u);
  EXPECT_EQ(r[3].kind, RecordKind::Folder);
  EXPECT_EQ(r[3].name, "MUSIC");
}

TEST(FatDirectory, LongNameRulesRefuseByName) {
  const std::vector<Buffer> good = Long(u"Twenty-six characters.mp3", "TWENTY~1MP3");
  ASSERT_EQ(good.size(), 2u);
  struct Row {
    const char* what;
    std::vector<Buffer> entries;
    const char* refusal;  // nullptr: accepted
  };
  std::vector<Buffer> wrong_sum = good;
  // Both parts get the same wrong value, so they agree with each other and only the comparison
  // with the short name can fail.
  wrong_sum[0][13] = wrong_sum[1][13] = std::byte(std::to_integer<unsigned>(good[0][13]) + 1);
  std::vector<Buffer> disagree = good;
  // Only the second part is changed here, so the two parts contradict each other.
  disagree[1][13] = std::byte(std::to_integer<unsigned>(good[1][13]) ^ 1);
  std::vector<Buffer> wrong_order = good;
  // After part 2 the next number must be 1.
  wrong_order[1][0] = std::byte{3};
  // 255 and 256 units both take 20 entries, so the limit has to be checked on the length of the
  // name and not on the number of entries.
  std::vector<Buffer> too_long = Long(std::u16string(256, u'x'), "XXXXXX~1   ");
  Buffer deleted = Short("TWENTY~1MP3");
  deleted[0] = std::byte{0xE5};
  // In the run inside a run, a second entry with 40h arrives while the first run still waits for
  // part 1, so the first is reported as having no short entry. The part alone is number 1 without
  // the 40h that must open a run.
  const Row rows[] = {
      {"whole", With(good, {Short("TWENTY~1MP3")}), nullptr},
      {"wrong checksum", With(wrong_sum, {Short("TWENTY~1MP3")}), "wrong checksum"},
      {"checksums disagree", With(disagree, {Short("TWENTY~1MP3")}), "disagree on its checksum"},
      {"wrong order number", With(wrong_order, {Short("TWENTY~1MP3")}), "out of order"},
      {"a part missing", With({good[0]}, {Short("TWENTY~1MP3")}), "misses entries"},
      {"no short entry at the end", good, "has no short entry"},
      {"a deleted short entry", With(good, {deleted}), "has no short entry"},
      {"a run inside a run", With(With({good[0]}, good), {Short("TWENTY~1MP3")}),
       "has no short entry"},
      {"a part alone", With({good[1]}, {Short("TWENTY~1MP3")}), "out of order"},
      {"256 characters", With(too_long, {Short("XXXXXX~1   ")}), "too long"},
      {"255 characters",
       With(Long(std::u16string(255, u'x'), "XXXXXX~1   "), {Short("XXXXXX~1   ")}), nullptr},
  };
  for (const Row& row : rows) {
    const Checked<std::vector<Record>> parsed =
        ParseFatDirectory(Join(row.entries), FatBits::Fat32, DirectoryRole::Sub,
                          "the directory \"/a\"", testing::TestNames());
    if (row.refusal == nullptr) {
      EXPECT_TRUE(parsed.ok()) << row.what << ": " << parsed.error().line;
      continue;
    }
    ASSERT_FALSE(parsed.ok()) << row.what;
    EXPECT_NE(parsed.error().line.find(row.refusal), std::string::npos)
        << row.what << ": " << parsed.error().line;
    // The message must also carry the directory description passed in, so that a user can find the
    // damaged place.
    EXPECT_NE(parsed.error().line.find("\"/a\""), std::string::npos) << row.what;
  }
}

}  // namespace
}  // namespace kovalin::fat
