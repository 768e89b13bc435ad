// The partition tables' pure rules.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "fat/partition.h"

namespace kovalin::fat {
namespace {

using Buffer = std::vector<std::byte>;

// Lays the rows out as 16-byte entries from byte 446, the first row in slot 0. At most four fit:
// 446 + 4 * 16 = 510, where the signature starts, so a fifth would run over it and past the
// buffer.
Buffer Mbr(
    std::initializer_list<std::array<std::uint32_t, 4>> entries) {  // status, type, start, sectors
  Buffer b(512, std::byte{0});
  std::size_t k = 0;
  for (const auto& e : entries) {
    const std::size_t at = 446 + 16 * k++;
    b[at] = std::byte(e[0]);
    b[at + 4] = std::byte(e[1]);
    Put32(b, at + 8, e[2]);
    Put32(b, at + 12, e[3]);
  }
  b[510] = std::byte{0x55};
  b[511] = std::byte{0xAA};
  return b;
}

TEST(Partitions, MbrRows) {
  // In bytes: 104,857,600, or 204,800 sectors of 512. The row past the end asks for 2048 + 300,000
  // = 302,048 sectors.
  constexpr std::uint64_t kDisk = 100 << 20;
  struct Row {
    const char* what;
    Buffer sector;
    std::vector<std::uint64_t> offsets;  // empty optional: no table
    bool table;
  };
  // The same entry as the first row, so only the cleared signature byte can make the parser refuse
  // it.
  Buffer unsigned_mbr = Mbr({{0x80, 0x0C, 2048, 4096}});
  unsigned_mbr[510] = std::byte{0};
  const Row rows[] = {
      {"one FAT32 partition", Mbr({{0x80, 0x0C, 2048, 4096}}), {2048 * 512}, true},
      {"an empty slot keeps its number",
       Mbr({{0, 0, 0, 0}, {0, 0x06, 8192, 4096}}),
       {0, 8192 * 512, 0, 0},
       true},
      {"no signature", unsigned_mbr, {}, false},
      {"a bad status byte (a boot sector's code)", Mbr({{0x33, 0x0C, 2048, 4096}}), {}, false},
      {"past the disk's end", Mbr({{0, 0x0C, 2048, 300000}}), {}, false},
      {"all slots empty", Mbr({}), {}, false},
  };
  for (const Row& row : rows) {
    const std::optional<std::vector<PartitionEntry>> parsed = ParseMbr(row.sector, kDisk);
    ASSERT_EQ(parsed.has_value(), row.table) << row.what;
    // Both sides agree by now, so a row without a table has no value to dereference below.
    if (!row.table) continue;
    ASSERT_EQ(parsed->size(), 4u) << row.what;  // the four primary slots
    // Only the offsets a row lists are compared: the first row checks slot 0 and leaves the other
    // three alone.
    for (std::size_t k = 0; k < row.offsets.size(); ++k)
      EXPECT_EQ((*parsed)[k].offset, row.offsets[k]) << row.what;
  }
}

TEST(Partitions, GptEntries) {
  Buffer header(512, std::byte{0});
  std::memcpy(header.data(), "EFI PART", 8);
  // Only the entry size is set. The count at 80 stays zero, so the entries expected below have to
  // come from the buffer itself.
  Put32(header, 84, 128);
  Buffer entries(4 * 128, std::byte{0});
  entries[0] = std::byte{1};  // a type GUID that is not zero
  Put64(entries, 32, 2048);
  // The last sector is inclusive: 4095 - 2048 + 1 = 2048 sectors.
  Put64(entries, 40, 4095);
  // Entry 1 stays zero between two used ones. It is kept with 0 bytes, so entry 2 keeps its
  // number; the zero entry 3 at the end is dropped.
  entries[2 * 128] = std::byte{1};
  Put64(entries, 2 * 128 + 32, 8192);
  Put64(entries, 2 * 128 + 40, 8192 + 999);
  const std::optional<std::vector<PartitionEntry>> parsed = ParseGpt(header, entries, 512);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 3u);  // the unused third slot and after are dropped
  EXPECT_EQ((*parsed)[0].offset, 2048u * 512);
  EXPECT_EQ((*parsed)[0].bytes, 2048u * 512);
  EXPECT_EQ((*parsed)[1].bytes, 0u);
  EXPECT_EQ((*parsed)[2].bytes, 1000u * 512);
  // One bad entry refuses the whole table, though entry 2 is still good.
  Put64(entries, 40, 100);  // last before first
  EXPECT_FALSE(ParseGpt(header, entries, 512));
}

TEST(Partitions, GptHeaderRows) {
  struct Row {
    const char* what;
    const char* signature;
    std::uint32_t count, size;
    std::uint32_t sector;
    std::optional<std::uint64_t> bytes;  // of the entries; nothing: no table
  };
  // Each refused row differs from an accepted one in a single field, so that field alone decides.
  const Row rows[] = {
      {"128 entries of 128 bytes", "EFI PART", 128, 128, 512, 128u * 128},
      {"on 4096-byte sectors", "EFI PART", 128, 128, 4096, 128u * 128},
      {"entries of 4096 bytes", "EFI PART", 4, 4096, 512, 4u * 4096},
      {"entries too small", "EFI PART", 128, 64, 512, std::nullopt},
      {"entries too large", "EFI PART", 4, 8192, 512, std::nullopt},
      {"too many entries", "EFI PART", 1025, 128, 512, std::nullopt},
      {"no signature", "EFI PARX", 128, 128, 512, std::nullopt},
  };
  for (const Row& row : rows) {
    Buffer header(512, std::byte{0});
    // Copies eight characters without the terminator, so a row's signature must have at least
    // eight.
    std::memcpy(header.data(), row.signature, 8);
    Put64(header, 72, 2);  // the entries from LBA 2
    Put32(header, 80, row.count);
    Put32(header, 84, row.size);
    const std::optional<GptEntriesPlace> place = ParseGptHeader(header, row.sector);
    ASSERT_EQ(place.has_value(), row.bytes.has_value()) << row.what;
    if (!place) continue;
    // The LBA counts in the disk's own sectors: 2 gives byte 1024 at 512, but 8192 at 4096.
    EXPECT_EQ(place->offset, 2u * row.sector) << row.what;
    EXPECT_EQ(place->bytes, *row.bytes) << row.what;
  }
}

}  // namespace
}  // namespace kovalin::fat
