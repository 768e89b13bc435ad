// The plan of a directory's new contents and the journal's rules, over byte buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/directory.h"
#include "image/journal.h"

namespace kovalin::image {
namespace {

// A directory of one-letter records: each entry's first byte is its record's letter;
// '-' is a deleted entry, '.' and ':' stand for "." and "..", 'L' a label.
struct Layout {
  std::vector<std::byte> bytes;
  std::vector<Record> records;
};
Layout Make(const std::string& entries, std::size_t capacity) {
  Layout layout;
  layout.bytes.assign(capacity * kEntrySize, std::byte{0});
  std::size_t k = 0;
  while (k < entries.size()) {
    std::size_t n = 1;
    while (k + n < entries.size() && entries[k + n] == entries[k] && entries[k] != '-') ++n;
    for (std::size_t j = 0; j < n; ++j) layout.bytes[(k + j) * kEntrySize] = std::byte(entries[k]);
    if (entries[k] != '-') {
      Record r;
      r.first = k;
      r.count = n;
      r.name = std::string(1, entries[k]);
      r.kind = entries[k] == '.'   ? RecordKind::Dot
               : entries[k] == ':' ? RecordKind::DotDot
               : entries[k] == 'L' ? RecordKind::Label
                                   : RecordKind::File;
      layout.records.push_back(r);
    }
    k += n;
  }
  return layout;
}
std::string Show(const std::vector<std::byte>& bytes) {
  std::string out;
  for (std::size_t k = 0; k < bytes.size(); k += kEntrySize) {
    const unsigned c = std::to_integer<unsigned>(bytes[k]);
    out += c == 0 ? '0' : static_cast<char>(c);
  }
  return out;
}

TEST(PlanEntries, DotsFirstPinnedRecordsKeepTheirIndexDeletedDropped) {
  struct Row {
    const char* what;
    const char* before;
    std::size_t capacity;
    std::string moving;  // the records that move, in the new order
    const char* after;
  };
  const Row rows[] = {
      {"plain", "cba", 4, "abc", "abc0"},
      {"dots stay first", ".:cba", 6, "abc", ".:abc0"},
      {"holes dropped", "c--b-a", 8, "abc", "abc00000"},
      {"long names move whole", "ccbbba", 8, "abc", "abbbcc00"},
      {"label at 0 stays", "Lcba", 4, "abc", "Labc"},
      {"label at 2 stays where reached", "cbLa", 4, "abc", "abLc"},
      {"label straddled by a long name", "aLbb", 4, "ba", "bbLa"},
      {"label behind holes closes up", "a---L", 5, "a", "aL000"},
      {"a pinned file among moving ones", "dcXba", 5, "abcd", "abXcd"},
      {"full and nothing deleted", "dcba", 4, "abcd", "abcd"},
      {"records left out keep their index", "cbXa", 4, "ab", "caXb"},
  };
  for (const Row& row : rows) {
    const Layout layout = Make(row.before, row.capacity);
    std::vector<std::size_t> order;
    for (const char c : row.moving) {
      for (std::size_t k = 0; k < layout.records.size(); ++k) {
        if (layout.records[k].name[0] == c) order.push_back(k);
      }
    }
    EXPECT_EQ(Show(PlanEntries(layout.bytes, layout.records, order)), row.after) << row.what;
  }
}

Journal Sample(std::size_t sectors) {
  Journal journal;
  journal.sector_bytes = 512;
  journal.volume_crc = 0x12345678;
  for (std::size_t k = 0; k < sectors; ++k) {
    JournalSector s;
    s.offset = 4096 + 512 * k;
    s.data.assign(512, std::byte(k + 1));
    s.old_crc = 1000 + static_cast<std::uint32_t>(k);
    s.new_crc = Crc32(s.data);
    journal.sectors.push_back(s);
  }
  return journal;
}

TEST(Journal, RoundTripAndNothingFromATornOne) {
  for (const std::size_t sectors : {1u, 3u, 40u}) {
    const Journal journal = Sample(sectors);
    const std::vector<std::byte> bytes = EncodeJournal(journal);
    // Deflated, the new contents take less than the most the journal may take.
    ASSERT_LE(bytes.size(), JournalSectors(sectors, 512) * 512);
    if (sectors > 1) {
      EXPECT_LT(bytes.size(), JournalSectors(sectors, 512) * 512);
    }
    ASSERT_EQ(JournalLength(Bytes(bytes).first(512)), bytes.size() / 512);
    const std::optional<Journal> decoded = DecodeJournal(bytes, 512);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->sectors.size(), sectors);
    EXPECT_EQ(decoded->sectors.back().offset, journal.sectors.back().offset);
    EXPECT_EQ(decoded->sectors.back().data, journal.sectors.back().data);
    // Torn while it was written: any sector still holding what was there before (here
    // zeros, or a byte of the previous journal) makes it no journal.
    for (std::size_t s = 0; s < bytes.size() / 512; ++s) {
      std::vector<std::byte> zeroed = bytes;
      std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(s * 512),
                zeroed.begin() + static_cast<std::ptrdiff_t>(s * 512 + 512), std::byte{0});
      EXPECT_FALSE(DecodeJournal(zeroed, 512)) << sectors << " sectors, sector " << s << " zero";
      std::vector<std::byte> flipped = bytes;
      flipped[s * 512 + 7] ^= std::byte{0x5A};
      EXPECT_FALSE(DecodeJournal(flipped, 512))
          << sectors << " sectors, sector " << s << " flipped";
    }
  }
  std::vector<std::byte> zero(512, std::byte{0});
  EXPECT_FALSE(JournalLength(zero));
}

TEST(Journal, ReplayDecision) {
  const Journal journal = Sample(3);
  const std::uint32_t n0 = journal.sectors[0].new_crc, n1 = journal.sectors[1].new_crc,
                      n2 = journal.sectors[2].new_crc;
  struct Row {
    const char* what;
    std::uint32_t volume;
    std::vector<std::uint32_t> current;
    Replay replay;
  };
  const Row rows[] = {
      {"none written", 0x12345678, {1000, 1001, 1002}, Replay::Write},
      {"some written", 0x12345678, {n0, 1001, 1002}, Replay::Write},
      {"one torn", 0x12345678, {n0, 77, 1002}, Replay::Write},
      {"all written", 0x12345678, {n0, n1, n2}, Replay::Written},
      {"the FAT changed since", 0x1, {n0, 1001, 1002}, Replay::Stale},
      {"another count", 0x12345678, {n0, n1}, Replay::Stale},
  };
  for (const Row& row : rows)
    EXPECT_EQ(DecideReplay(journal, row.volume, row.current), row.replay) << row.what;
}

}  // namespace
}  // namespace kovalin::image
