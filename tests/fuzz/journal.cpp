// The journal's encoding and replay decision. Any bytes: decoded only when whole, and
// then encoded again to a journal that decodes to the same. A journal built from the
// input: decoded as it was written, and replayed only onto its own volume.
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

constexpr std::uint32_t kSector = 512;

bool Same(const img::Journal& a, const img::Journal& b) {
  if (a.sector_bytes != b.sector_bytes || a.volume_crc != b.volume_crc ||
      a.sectors.size() != b.sectors.size())
    return false;
  for (std::size_t k = 0; k < a.sectors.size(); ++k) {
    const img::JournalSector& x = a.sectors[k];
    const img::JournalSector& y = b.sectors[k];
    if (x.offset != y.offset || x.old_crc != y.old_crc || x.new_crc != y.new_crc ||
        x.data != y.data)
      return false;
  }
  return true;
}

// A journal of a few sectors whose contents repeat the input.
img::Journal Built(const std::uint8_t* data, std::size_t size) {
  img::Journal journal;
  journal.volume_crc = img::Crc32(img::Bytes(reinterpret_cast<const std::byte*>(data), size));
  const std::size_t count = size == 0 ? 0 : data[0] % 9;
  for (std::size_t k = 0; k < count; ++k) {
    img::JournalSector sector;
    sector.offset = (k * 7 + size) * kSector;
    sector.data.resize(kSector);
    for (std::size_t b = 0; b < kSector; ++b)
      sector.data[b] =
          static_cast<std::byte>(data[(b * (k + 1) + 1) % size] & (b % 3 == 0 ? 0 : 0xFF));
    sector.new_crc = img::Crc32(sector.data);
    sector.old_crc = ~sector.new_crc;
    journal.sectors.push_back(std::move(sector));
  }
  return journal;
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
  Require(sealed.size() % kSector == 0, "a journal fills whole sectors");
  Require(sealed.size() <= img::JournalSectors(journal.sectors.size(), kSector) * kSector,
          "a journal takes no more than the room asked for it");
  Require(img::JournalLength(img::Bytes(sealed).first(kSector)) == sealed.size() / kSector,
          "the head gives the journal's length");
  const std::optional<img::Journal> decoded = img::DecodeJournal(sealed, kSector);
  Require(decoded && Same(journal, *decoded), "a journal decodes as it was written");
  if (size > 1 && !sealed.empty()) {
    // Any one byte changed: a journal no longer, or still the same one.
    std::vector<std::byte> torn = sealed;
    torn[data[1] * 131u % torn.size()] ^= std::byte{0x5A};
    const std::optional<img::Journal> after = img::DecodeJournal(torn, kSector);
    Require(!after || Same(journal, *after), "a changed byte never decodes as another journal");
  }

  std::vector<std::uint32_t> written;
  std::vector<std::uint32_t> old;
  for (const img::JournalSector& sector : journal.sectors) {
    written.push_back(sector.new_crc);
    old.push_back(sector.old_crc);
  }
  Require(img::DecideReplay(journal, journal.volume_crc ^ 1, written) == img::Replay::Stale,
          "another volume's journal is left alone");
  if (!journal.sectors.empty()) {
    Require(img::DecideReplay(journal, journal.volume_crc, written) == img::Replay::Written,
            "a journal whose sectors are all written is only cleared");
    Require(img::DecideReplay(journal, journal.volume_crc, old) == img::Replay::Write,
            "a journal whose sectors hold the old contents is written");
  }
  return 0;
}
