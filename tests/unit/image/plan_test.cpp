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
  // In "cbXa" only a and b move, so c stays at 0 and X at 2, and the movers fill 1 and 3: "caXb".
  // A pinned record gives way when a long name cannot be split around it: in "aLbb" the two
  // entries of b do not fit before index 1, so the label lands at 2. Nor does it stay behind a
  // gap: in "a---L" it closes up to index 1.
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
    // PlanEntries takes positions in the record list, so the letters are looked up first. A record
    // that is not in this list is one that does not move.
    std::vector<std::size_t> order;
    for (const char c : row.moving) {
      for (std::size_t k = 0; k < layout.records.size(); ++k) {
        if (layout.records[k].name[0] == c) order.push_back(k);
      }
    }
    EXPECT_EQ(Show(PlanEntries(layout.bytes, layout.records, order)), row.after) << row.what;
  }
}

// A journal of `sectors` changed sectors (old contents all 0xA0+k, new all k+1, but
// for byte 100, so a tear inside a sector shows) and two guarded sectors.
Journal Sample(std::size_t sectors) {
  Journal journal;
  journal.sector_bytes = 512;
  journal.volume_crc = 0x12345678;
  for (std::size_t k = 0; k < sectors; ++k) {
    JournalSector s;
    s.offset = 4096 + 512 * k;
    s.old_data.assign(512, std::byte(0xA0 + k));
    s.data.assign(512, std::byte(k + 1));
    s.data[100] = s.old_data[100];
    s.old_crc = Crc32(s.old_data);
    s.new_crc = Crc32(s.data);
    journal.sectors.push_back(s);
  }
  journal.guards = {{1024, 0xCAFE}, {1536, 0xF00D}};
  return journal;
}

TEST(Journal, RoundTripAndNothingFromATornOne) {
  for (const std::size_t sectors : {1u, 3u, 40u}) {
    const Journal journal = Sample(sectors);
    const std::vector<std::byte> bytes = EncodeJournal(journal);
    // Deflated, old and new contents take less than the new ones alone stored.
    if (sectors > 1) {
      EXPECT_LT(bytes.size(), (1 + sectors) * 512);
    }
    ASSERT_EQ(JournalLength(Bytes(bytes).first(512)), bytes.size() / 512);
    const std::optional<Journal> decoded = DecodeJournal(bytes, 512);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->sectors.size(), sectors);
    EXPECT_EQ(decoded->sectors.back().offset, journal.sectors.back().offset);
    EXPECT_EQ(decoded->sectors.back().data, journal.sectors.back().data);
    EXPECT_EQ(decoded->sectors.back().old_data, journal.sectors.back().old_data);
    ASSERT_EQ(decoded->guards.size(), 2u);
    EXPECT_EQ(decoded->guards[1].offset, 1536u);
    EXPECT_EQ(decoded->guards[1].crc, 0xF00Du);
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

TEST(Journal, ReplayOnlyOntoTheVolumeItWasWrittenFor) {
  const Journal journal = Sample(3);
  using Sector = std::vector<std::byte>;
  const auto old_of = [&](std::size_t k) { return journal.sectors[k].old_data; };
  const auto new_of = [&](std::size_t k) { return journal.sectors[k].data; };
  // A write cut inside sector 1: its first `bytes` new, the rest old.
  const auto torn = [&](std::size_t k, std::size_t bytes) {
    Sector s = old_of(k);
    std::copy_n(new_of(k).begin(), bytes, s.begin());
    return s;
  };
  // What a driver writes into a sector: one byte of it changed.
  const auto changed = [](Sector s, std::size_t at) {
    s[at] ^= std::byte{0x01};
    return s;
  };
  const std::vector<std::uint32_t> guards = {0xCAFE, 0xF00D};
  struct Row {
    const char* what;
    std::uint32_t identity;
    std::vector<Sector> sectors;
    std::vector<std::uint32_t> guards;
    Replay replay;
  };
  const Row rows[] = {
      {"none written", 0x12345678, {old_of(0), old_of(1), old_of(2)}, guards, Replay::Write},
      {"some written", 0x12345678, {new_of(0), old_of(1), old_of(2)}, guards, Replay::Write},
      {"one torn inside", 0x12345678, {new_of(0), torn(1, 256), old_of(2)}, guards, Replay::Write},
      {"torn where old and new agree",
       0x12345678,
       {new_of(0), torn(1, 101), old_of(2)},
       guards,
       Replay::Write},
      {"all written", 0x12345678, {new_of(0), new_of(1), new_of(2)}, guards, Replay::Written},
      {"a sector written to since",
       0x12345678,
       {old_of(0), changed(old_of(1), 28), old_of(2)},
       guards,
       Replay::Stale},
      {"a new sector written to since",
       0x12345678,
       {new_of(0), changed(new_of(1), 300), new_of(2)},
       guards,
       Replay::Stale},
      {"torn, then written to",
       0x12345678,
       {new_of(0), changed(torn(1, 256), 400), old_of(2)},
       guards,
       Replay::Stale},
      {"a guarded sector written to since",
       0x12345678,
       {old_of(0), old_of(1), old_of(2)},
       {0xCAFE, 0xBEEF},
       Replay::Stale},
      {"the FAT changed since", 0x1, {new_of(0), old_of(1), old_of(2)}, guards, Replay::Stale},
      {"another count", 0x12345678, {new_of(0), new_of(1)}, guards, Replay::Stale},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DecideReplay(journal, {row.identity, row.sectors, row.guards}), row.replay)
        << row.what;
  }
}

}  // namespace
}  // namespace kovalin::image
