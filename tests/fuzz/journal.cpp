// The journal's encoding and replay decision. Any bytes: decoded only when whole, and
// then encoded again to a journal that decodes to the same. A journal built from the
// input: decoded as it was written, replayed onto its own volume in any state a cut
// leaves, and left alone on a volume written to since.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "image/bytes.h"
#include "image/journal.h"
#include "tests/fuzz/require.h"

namespace {

using kovalin::fuzz::Require;
namespace img = kovalin::image;
using Sector = std::vector<std::byte>;

constexpr std::uint32_t kSector = 512;

bool Same(const img::Journal& a, const img::Journal& b) {
  if (a.sector_bytes != b.sector_bytes || a.volume_crc != b.volume_crc ||
      a.sectors.size() != b.sectors.size() || a.guards.size() != b.guards.size())
    return false;
  for (std::size_t k = 0; k < a.sectors.size(); ++k) {
    const img::JournalSector& x = a.sectors[k];
    const img::JournalSector& y = b.sectors[k];
    if (x.offset != y.offset || x.old_crc != y.old_crc || x.new_crc != y.new_crc ||
        x.data != y.data || x.old_data != y.old_data)
      return false;
  }
  for (std::size_t k = 0; k < a.guards.size(); ++k) {
    if (a.guards[k].offset != b.guards[k].offset || a.guards[k].crc != b.guards[k].crc)
      return false;
  }
  return true;
}

// A sector whose bytes repeat the input, every third one zero (as directory entries
// are mostly padding), `salt` making each sector its own.
Sector Filled(const std::uint8_t* data, std::size_t size, std::size_t salt) {
  Sector sector(kSector);
  for (std::size_t b = 0; b < kSector; ++b) {
    const unsigned value = size == 0 ? 0 : data[(b * (salt + 1) + salt) % size];
    sector[b] = static_cast<std::byte>(b % 3 == 0 ? 0 : value);
  }
  return sector;
}

// A journal of a few sectors and guards made from the input; each sector's old
// contents differ from its new ones.
img::Journal Built(const std::uint8_t* data, std::size_t size) {
  img::Journal journal;
  journal.volume_crc = img::Crc32(img::Bytes(reinterpret_cast<const std::byte*>(data), size));
  const std::size_t count = size == 0 ? 0 : data[0] % 9;
  for (std::size_t k = 0; k < count; ++k) {
    img::JournalSector sector;
    sector.offset = (k * 7 + size) * kSector;
    sector.data = Filled(data, size, 2 * k);
    sector.old_data = Filled(data, size, 2 * k + 1);
    sector.old_data[0] = ~sector.data[0];
    sector.new_crc = img::Crc32(sector.data);
    sector.old_crc = img::Crc32(sector.old_data);
    journal.sectors.push_back(std::move(sector));
  }
  for (std::size_t k = 0; k < (size < 2 ? 0 : data[1] % 4); ++k)
    journal.guards.push_back({(k * 11 + 3) * kSector, static_cast<std::uint32_t>(k * 2654435761u)});
  return journal;
}

img::VolumeNow Now(const img::Journal& journal, const std::vector<Sector>& sectors) {
  img::VolumeNow now;
  now.identity = journal.volume_crc;
  now.sectors = sectors;
  for (const img::JournalGuard& guard : journal.guards) now.guards.push_back(guard.crc);
  return now;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const img::Bytes bytes(reinterpret_cast<const std::byte*>(data), size);

  // Any bytes as a journal's room.
  if (size >= kSector) {
    const std::optional<std::size_t> length = img::JournalLength(bytes.first(kSector));
    const std::optional<img::Journal> decoded = img::DecodeJournal(bytes, kSector);
    if (decoded) {
      Require(length && *length * kSector == size,
              "a whole journal fills the length its head gives");
      const std::vector<std::byte> again = img::EncodeJournal(*decoded);
      const std::optional<img::Journal> redecoded = img::DecodeJournal(again, kSector);
      Require(redecoded && Same(*decoded, *redecoded), "a decoded journal encodes to itself");
    }
  }

  // A journal built from the input, as a run writes it.
  const img::Journal journal = Built(data, size);
  const std::vector<std::byte> sealed = img::EncodeJournal(journal);
  Require(!sealed.empty() && sealed.size() % kSector == 0, "a journal fills whole sectors");
  Require(img::JournalLength(img::Bytes(sealed).first(kSector)) == sealed.size() / kSector,
          "the head gives the journal's length");
  const std::optional<img::Journal> decoded = img::DecodeJournal(sealed, kSector);
  Require(decoded && Same(journal, *decoded), "a journal decodes as it was written");
  if (size > 2) {
    // Any one byte changed: a journal no longer, or still the same one.
    std::vector<std::byte> changed = sealed;
    changed[data[2] * 131u % changed.size()] ^= std::byte{0x5A};
    const std::optional<img::Journal> after = img::DecodeJournal(changed, kSector);
    Require(!after || Same(journal, *after), "a changed byte never decodes as another journal");
  }

  // The volume as a cut leaves it: each sector old, new, or torn at a byte the input
  // chooses; a journal whose sectors are all new is only cleared.
  std::vector<Sector> cut;
  std::vector<Sector> written;
  bool all_new = true;
  for (std::size_t k = 0; k < journal.sectors.size(); ++k) {
    const img::JournalSector& sector = journal.sectors[k];
    const unsigned choice = data[(k + 3) % size];
    Sector now = choice % 3 == 0 ? sector.old_data : sector.data;
    if (choice % 3 == 2) {
      const std::size_t at = choice * 7u % kSector;
      std::memcpy(now.data() + at, sector.old_data.data() + at, kSector - at);
    }
    all_new = all_new && now == sector.data;
    Require(img::StateOf(sector, now) != img::SectorState::Other,
            "a cut leaves a sector old, new or torn");
    cut.push_back(std::move(now));
    written.push_back(sector.data);
  }
  if (!journal.sectors.empty()) {
    Require(img::DecideReplay(journal, Now(journal, cut)) ==
                (all_new ? img::Replay::Written : img::Replay::Write),
            "a cut run's journal is written out, or only cleared where all is written");
  }
  Require(img::DecideReplay(journal, Now(journal, written)) == img::Replay::Written,
          "a journal whose sectors are all written is only cleared");

  // Written to since: another identity, a guard that changed, a sector of other bytes.
  img::VolumeNow other = Now(journal, written);
  other.identity ^= 1;
  Require(img::DecideReplay(journal, other) == img::Replay::Stale,
          "another volume's journal is left alone");
  if (!journal.guards.empty()) {
    img::VolumeNow guarded = Now(journal, written);
    guarded.guards.back() ^= 1;
    Require(img::DecideReplay(journal, guarded) == img::Replay::Stale,
            "a journal whose guarded sector changed is left alone");
  }
  if (!journal.sectors.empty()) {
    std::vector<Sector> rewritten = cut;
    Sector& last = rewritten.back();
    const img::JournalSector& sector = journal.sectors.back();
    // The first byte neither old nor new, the rest new: no cut writes that.
    const auto next = [](std::byte b) {
      return static_cast<std::byte>(std::to_integer<unsigned>(b) + 1);
    };
    last = sector.data;
    last[0] = next(sector.data[0]);
    if (last[0] == sector.old_data[0]) last[0] = next(last[0]);
    Require(img::DecideReplay(journal, Now(journal, rewritten)) == img::Replay::Stale,
            "a sector written to since leaves the journal alone");
  }
  return 0;
}
