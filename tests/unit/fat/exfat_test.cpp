// exFAT's pure rules: the boot region's checks and checksum, and the entry sets.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fat/exfat.h"
#include "volume_image.h"

namespace kovalin::fat {
namespace {

using Buffer = std::vector<std::byte>;
// Region writes this size into the boot sector as 131072 sectors, and the tests pass the same
// number as the device's size. The volume therefore fills its device exactly, and any larger total
// has to be refused.
constexpr std::uint64_t kDevice = 64ull << 20;

// The main boot region of a 64 MB volume as mkfs.exfat lays it out (512-byte sectors,
// 4 KB clusters), its checksum sector filled in.
Buffer Region(const std::function<void(Buffer&)>& change = {}) {
  // Eleven sectors go into the checksum, and the twelfth holds its value repeated.
  Buffer b(12 * 512, std::byte{0});
  b[0] = std::byte{0xEB};
  b[1] = std::byte{0x76};
  b[2] = std::byte{0x90};
  std::memcpy(b.data() + 3, "EXFAT   ", 8);
  Put64(b, 72, kDevice / 512);
  Put32(b, 80, 2048);   // FAT offset
  Put32(b, 84, 128);    // FAT length
  Put32(b, 88, 4096);   // heap offset
  // The heap ends exactly with the volume: 4096 + 15872 * 8 = 131072 sectors. The FAT needs (15872
  // + 2) * 4 = 63496 bytes, which is 125 sectors of the 128 given.
  Put32(b, 92, 15872);  // clusters
  Put32(b, 96, 5);      // root
  // Sizes are stored as powers of two: 2^9 = 512 bytes a sector, then 2^3 = 8 sectors a cluster.
  b[108] = std::byte{9};
  b[109] = std::byte{3};
  b[110] = std::byte{1};
  b[510] = std::byte{0x55};
  b[511] = std::byte{0xAA};
  // The change comes before the checksum is computed, so a changed field still has a matching
  // checksum and the refusal must come from that field's own check.
  if (change) change(b);
  const std::uint32_t sum = ExfatBootChecksum(b, 512);
  for (std::size_t k = 0; k < 512; k += 4) Put32(b, 11 * 512 + k, sum);
  return b;
}

TEST(ExfatBoot, EachCheckRefusesByName) {
  struct Row {
    const char* what;
    std::function<void(Buffer&)> change;
    const char* refusal;
  };
  // Each change breaks one limit of the layout above. Shifts 9 + 17 make clusters of 2^26 bytes. A
  // FAT of 8 sectors holds 1024 entries for 15872 clusters. A heap at 2100 starts before the FAT
  // ends at 2048 + 128 = 2176. With 16000 clusters the heap would end at sector 132096, past
  // 131072. Cluster numbers start at 2, so a root at 1 is outside.
  const Row rows[] = {
      {"as made", {}, nullptr},
      {"sector shift 8", [](Buffer& b) { b[108] = std::byte{8}; }, "the sector size"},
      {"cluster of 64 MB", [](Buffer& b) { b[109] = std::byte{17}; }, "the cluster size"},
      {"three FATs", [](Buffer& b) { b[110] = std::byte{3}; }, "the FAT count (3)"},
      {"FAT in the boot region", [](Buffer& b) { Put32(b, 80, 12); }, "the FAT offset"},
      {"FAT too small", [](Buffer& b) { Put32(b, 84, 8); }, "the FAT size (8 sectors)"},
      {"heap over the FAT", [](Buffer& b) { Put32(b, 88, 2100); }, "overlaps the FAT"},
      {"volume beyond the device", [](Buffer& b) { Put64(b, 72, kDevice / 256); },
       "the total size"},
      {"too many clusters", [](Buffer& b) { Put32(b, 92, 16000); }, "the cluster count"},
      {"root outside", [](Buffer& b) { Put32(b, 96, 1); }, "the root directory's cluster"},
      {"must-be-zero", [](Buffer& b) { b[40] = std::byte{1}; }, "must-be-zero"},
      {"media failure", [](Buffer& b) { Put16(b, 106, 0x04); }, "media failures"},
  };
  for (const Row& row : rows) {
    const Checked<ExfatGeometry> parsed = ParseExfatBoot(Region(row.change), kDevice);
    if (row.refusal == nullptr) {
      ASSERT_TRUE(parsed.ok()) << row.what << ": " << parsed.error().line;
      continue;
    }
    ASSERT_FALSE(parsed.ok()) << row.what;
    // Only a part of the message is compared, enough to show which check refused.
    EXPECT_NE(parsed.error().line.find(row.refusal), std::string::npos)
        << row.what << ": " << parsed.error().line;
  }
  // A byte of an extended boot sector changed after the checksum was written.
  Buffer torn = Region();
  // This is a byte of sector 3, which no field check names, so only the checksum can notice it.
  torn[3 * 512 + 7] ^= std::byte{1};
  EXPECT_NE(ParseExfatBoot(torn, kDevice).error().line.find("checksum is wrong"),
            std::string::npos);
  // The flags are outside the checksum: a dirty mark leaves it right and is told.
  Buffer dirty = Region();
  // Bit 0x02 is only reported, while 0x04 in the same field is refused in the table above.
  Put16(dirty, 106, 0x02);
  ASSERT_TRUE(ParseExfatBoot(dirty, kDevice).ok());
  EXPECT_TRUE(ParseExfatBoot(dirty, kDevice).value().dirty);
}

// A file's entry set: file entry, stream extension, name entries; its checksum set.
Buffer Set(const std::u16string& name, unsigned attributes = 0x20) {
  // Rounds up to whole name entries of 15 units: 15 units take one entry, 16 take two.
  const std::size_t names = (name.size() + 14) / 15;
  Buffer b((2 + names) * 32, std::byte{0});
  b[0] = std::byte{0x85};
  // The count leaves out the file entry itself: one stream extension and the name entries.
  b[1] = std::byte(1 + names);
  Put16(b, 4, static_cast<std::uint16_t>(attributes));
  b[32] = std::byte{0xC0};
  // The name's length in UTF-16 units is a single byte of the stream extension, so names here must
  // stay within 255 units.
  b[32 + 3] = std::byte(name.size());
  for (std::size_t k = 0; k < names; ++k) {
    b[(2 + k) * 32] = std::byte{0xC1};
    // Units start at byte 2 of a name entry; those past the end of the name stay zero.
    for (std::size_t u = 0; u < 15 && k * 15 + u < name.size(); ++u)
      Put16(b, (2 + k) * 32 + 2 + 2 * u, name[k * 15 + u]);
  }
  // This has to come last, because the checksum covers the other bytes of the whole set.
  Put16(b, 2, EntrySetChecksum(b));
  return b;
}

Buffer Join(std::initializer_list<Buffer> parts) {
  Buffer out;
  for (const Buffer& p : parts) out.insert(out.end(), p.begin(), p.end());
  // Two zeroed entries follow the sets; an entry of type 0 ends an exFAT directory.
  out.resize(out.size() + 64, std::byte{0});
  return out;
}

TEST(ExfatDirectory, SetsAndTheirChecks) {
  Buffer bitmap(32, std::byte{0});
  bitmap[0] = std::byte{0x81};
  Buffer label(32, std::byte{0});
  label[0] = std::byte{0x83};
  label[1] = std::byte{4};
  Buffer deleted = Set(u"gone.txt");
  // A deleted set keeps its bytes but loses the top bit of each type: 85h, C0h and C1h become 05h,
  // 40h and 41h.
  deleted[0] = std::byte{0x05};
  deleted[32] = std::byte{0x40};
  deleted[64] = std::byte{0x41};
  const Checked<std::vector<Record>> parsed =
      ParseExfatDirectory(Join({label, bitmap, Set(u"A name longer than fifteen units.mp3"),
                                deleted, Set(u"Album", 0x10)}),
                          "/", testing::TestNames());
  ASSERT_TRUE(parsed.ok()) << parsed.error().line;
  const std::vector<Record>& r = parsed.value();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].kind, RecordKind::Label);
  EXPECT_EQ(r[1].kind, RecordKind::System);
  EXPECT_EQ(r[2].name, "A name longer than fifteen units.mp3");
  // The name has 36 units and so three name entries; with the file entry and the stream that makes
  // five.
  EXPECT_EQ(r[2].count, 5u);
  EXPECT_EQ(r[3].kind, RecordKind::Folder);
  // Positions count 32-byte entries: the label and the bitmap, five of the file and three deleted
  // ones put the folder at 10. Deleted entries give no record but still take up places.
  EXPECT_EQ(r[3].first, 2u + 5 + 3);  // after the deleted set

  struct Row {
    const char* what;
    Buffer set;
    const char* refusal;
  };
  Buffer wrong_sum = Set(u"a.mp3");
  // Byte 70 lies in the name entry, and the stored checksum is left as it was.
  wrong_sum[70] ^= std::byte{1};
  Buffer one_secondary = Set(u"a.mp3");
  // The checksum is not renewed here, yet the row expects the count to be named, so the count has
  // to be judged before the checksum.
  one_secondary[1] = std::byte{1};
  Buffer no_stream = Set(u"a.mp3");
  no_stream[32] = std::byte{0xC1};
  // A renewed checksum lets the set reach the check of its second entry. EntrySetChecksum must
  // pass over bytes 2 and 3, where the old value still stands.
  Put16(no_stream, 2, EntrySetChecksum(no_stream));
  Buffer long_name = Set(u"a.mp3");
  // One name entry holds 15 units, so a length of 40 cannot be met.
  long_name[32 + 3] = std::byte{40};
  Put16(long_name, 2, EntrySetChecksum(long_name));
  Buffer alone(32, std::byte{0});
  alone[0] = std::byte{0xC1};
  const Row rows[] = {
      {"a wrong checksum", wrong_sum, "entry set checksum"},
      {"one secondary entry", one_secondary, "counts 1 secondary"},
      {"no stream extension", no_stream, "stream extension"},
      {"a name longer than its entries", long_name, "longer than its name entries"},
      {"a name entry alone", alone, "without its file entry"},
  };
  for (const Row& row : rows) {
    const Checked<std::vector<Record>> bad =
        ParseExfatDirectory(Join({row.set}), "the directory \"/a\"", testing::TestNames());
    ASSERT_FALSE(bad.ok()) << row.what;
    EXPECT_NE(bad.error().line.find(row.refusal), std::string::npos)
        << row.what << ": " << bad.error().line;
  }
}

// The table as volumes store it: runs of units that map to themselves stand as FFFFh
// and a count.
TEST(ExfatUpcase, StoredRunsAndComparedNames) {
  Buffer stored;
  const auto unit = [&](std::uint16_t u) {
    stored.resize(stored.size() + 2);
    Put16(stored, stored.size() - 2, u);
  };
  unit(0xFFFF);
  unit(0x61);  // 0000h..0060h map to themselves
  // The run before these covered 61h units, so they stand for a, b and c, and the next unit
  // described is 64h.
  for (const char16_t u : {u'A', u'B', u'C'}) unit(u);
  unit(0xFFFF);
  unit(0xE9 - 0x64);  // 0064h..00E8h too
  unit(0xC9);         // U+00E9 to U+00C9
  const UpcaseTable table = UpcaseTable::FromBytes(stored);
  // The rows take units from both runs and from the stored mappings. U+03C9 lies past the last
  // stored unit, and such units map to themselves.
  const struct {
    char16_t unit, upper;
  } units[] = {{u'!', u'!'},           {u'a', u'A'},           {u'c', u'C'},          {u'd', u'd'},
               {u'\u00e9', u'\u00c9'}, {u'\u00c9', u'\u00c9'}, {u'\u03c9', u'\u03c9'}};
  for (const auto& row : units) EXPECT_EQ(table.Upper(row.unit), row.upper) << int(row.unit);
  EXPECT_TRUE(table.Equal(u"abc\u00e9", u"ABC\u00c9"));
  EXPECT_FALSE(table.Equal(u"d", u"D"));  // as the table says, not as ASCII would
  EXPECT_FALSE(table.Equal(u"ab", u"abc"));
  // A table built from nothing changes no case, not even that of ASCII letters.
  EXPECT_EQ(UpcaseTable().Upper(u'a'), u'a');
}

}  // namespace
}  // namespace kovalin::fat
