// The journal's bytes: its header, records and guards, the contents deflated where that
// makes them smaller, read back only when whole; and the decision of what to replay.
#include "image/journal.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace kovalin::image {
namespace {

// Turns a Journal into whole sectors and back, and decides from what the volume holds now whether
// to write it again. EncodeJournal lays out fixed fields, records, guards and a closing checksum,
// then the contents as Packed returns them. JournalLength needs just the first sector to say how
// many to read; DecodeJournal takes exactly that many and checks every layer before it returns a
// journal. DecideReplay then judges the targets through StateOf. Encoder and decoders share field
// positions as plain numbers, so a change to the layout must be made in all of them.
constexpr char kMagic[16] = {'K', 'O', 'V', 'A', 'L', 'I', 'N', ' ',
                             'J', 'O', 'U', 'R', 'N', 'A', 'L', '2'};
// The 16 bytes of kMagic and eight 32-bit fields, at 16 to 44.
constexpr std::size_t kFixed = 48;   // the header's fields before its records
constexpr std::size_t kRecord = 16;  // offset, old checksum, new checksum
constexpr std::size_t kGuard = 12;   // offset, checksum
// How the contents are stored after the header.
constexpr std::uint32_t kStored = 0;
constexpr std::uint32_t kDeflated = 1;

std::size_t Sectors(std::size_t bytes, std::uint32_t sector_bytes) {
  return (bytes + sector_bytes - 1) / sector_bytes;
}

std::size_t HeaderSectors(std::size_t records, std::size_t guards, std::uint32_t sector_bytes) {
  // The extra 4 bytes are the header's checksum. With 40 records and no guards, 48 + 640 + 4 = 692
  // bytes take two sectors of 512.
  return Sectors(kFixed + records * kRecord + guards * kGuard + 4, sector_bytes);
}

// The contents deflated, where that makes them smaller: directory entries are mostly
// padding, attribute bytes and the zero halves of UTF-16, and the old contents are
// the new ones in another order, so the journal costs a fraction of what the
// directories do.
std::vector<std::byte> Packed(const std::vector<std::byte>& raw, std::uint32_t& method) {
  // The worst case for this input, so the buffer can't be too small. compress2 then replaces size
  // with the bytes it really used.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::byte> packed(size);
  // Level 1 is zlib's fastest. A failure is no error here: the contents are stored as they are, as
  // also happens when deflating gains nothing or there is nothing to deflate.
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                1) == Z_OK &&
      size < raw.size()) {
    packed.resize(size);
    method = kDeflated;
    return packed;
  }
  method = kStored;
  return raw;
}

}  // namespace

std::vector<std::byte> EncodeJournal(const Journal& journal) {
  const std::size_t s = journal.sector_bytes;
  const std::size_t records = journal.sectors.size();
  const std::size_t guards = journal.guards.size();
  const std::size_t header = HeaderSectors(records, guards, journal.sector_bytes) * s;
  std::vector<std::byte> raw;
  raw.reserve(2 * records * s);
  // All new contents come first, then all old ones, both in record order. With 3 records, record 1
  // has its new contents at sector 1 and its old ones at sector 4, where DecodeJournal looks for
  // them.
  for (const JournalSector& sector : journal.sectors)
    raw.insert(raw.end(), sector.data.begin(), sector.data.end());
  for (const JournalSector& sector : journal.sectors)
    raw.insert(raw.end(), sector.old_data.begin(), sector.old_data.end());
  std::uint32_t method = kStored;
  const std::vector<std::byte> payload = Packed(raw, method);
  std::vector<std::byte> out(header + Sectors(payload.size(), journal.sector_bytes) * s,
                             std::byte{0});
  const MutableBytes b(out);
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  Put32(b, 16, journal.sector_bytes);
  Put32(b, 20, static_cast<std::uint32_t>(records));
  Put32(b, 24, static_cast<std::uint32_t>(header / s));
  // Taken over the payload as stored, without the zeros that fill its last sector, so a reader can
  // check it before inflating.
  Put32(b, 28, Crc32(payload));
  Put32(b, 32, journal.volume_crc);
  Put32(b, 36, static_cast<std::uint32_t>(payload.size()));
  Put32(b, 40, method);
  Put32(b, 44, static_cast<std::uint32_t>(guards));
  for (std::size_t k = 0; k < records; ++k) {
    const JournalSector& sector = journal.sectors[k];
    Put64(b, kFixed + k * kRecord, sector.offset);
    Put32(b, kFixed + k * kRecord + 8, sector.old_crc);
    Put32(b, kFixed + k * kRecord + 12, sector.new_crc);
  }
  const std::size_t guards_at = kFixed + records * kRecord;
  for (std::size_t k = 0; k < guards; ++k) {
    Put64(b, guards_at + k * kGuard, journal.guards[k].offset);
    Put32(b, guards_at + k * kGuard + 8, journal.guards[k].crc);
  }
  if (!payload.empty()) std::memcpy(out.data() + header, payload.data(), payload.size());
  // Must come after every other header field, since it covers them all and the padding. It sits in
  // the last 4 bytes of the header's last sector.
  Put32(b, header - 4, Crc32(Bytes(out).first(header - 4)));
  return out;
}

std::optional<std::size_t> JournalLength(Bytes first) {
  if (first.size() < kFixed || std::memcmp(first.data(), kMagic, sizeof kMagic) != 0)
    return std::nullopt;
  const std::uint32_t s = Le32(first, 16);
  // The recorded sector size must be that of the span given. As the span holds at least kFixed
  // bytes, this also rules out a division by zero below.
  if (s != first.size()) return std::nullopt;
  const std::size_t header = HeaderSectors(Le32(first, 20), Le32(first, 44), s);
  // The header's length is worked out from its counts and must agree with the one recorded. No
  // checksum is tested yet, so the result says only how much to read.
  if (Le32(first, 24) != header) return std::nullopt;
  return header + Sectors(Le32(first, 36), s);
}

std::optional<Journal> DecodeJournal(Bytes bytes, std::uint32_t sector_bytes) {
  if (bytes.size() < sector_bytes) return std::nullopt;
  const std::optional<std::size_t> length = JournalLength(bytes.first(sector_bytes));
  if (!length || bytes.size() != *length * sector_bytes) return std::nullopt;
  const std::size_t records = Le32(bytes, 20);
  const std::size_t guards = Le32(bytes, 44);
  const std::size_t header = Le32(bytes, 24) * static_cast<std::size_t>(sector_bytes);
  // The header is checked before its counts size any buffer, and the payload before it is
  // inflated.
  if (Crc32(bytes.first(header - 4)) != Le32(bytes, header - 4)) return std::nullopt;
  const std::size_t payload_bytes = Le32(bytes, 36);
  const Bytes payload = bytes.subspan(header, payload_bytes);
  if (Crc32(payload) != Le32(bytes, 28)) return std::nullopt;
  // Twice the records: new and old contents. Either way of storing must fill this size exactly, or
  // the journal is refused.
  std::vector<std::byte> raw(2 * records * sector_bytes);
  if (Le32(bytes, 40) == kDeflated) {
    uLongf size = static_cast<uLongf>(raw.size());
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                   reinterpret_cast<const Bytef*>(payload.data()),
                   static_cast<uLong>(payload.size())) != Z_OK ||
        size != raw.size()) {
      return std::nullopt;
    }
  } else if (Le32(bytes, 40) == kStored && payload.size() == raw.size()) {
    if (!raw.empty()) std::memcpy(raw.data(), payload.data(), raw.size());
  } else {
    return std::nullopt;
  }
  Journal journal;
  journal.sector_bytes = sector_bytes;
  journal.volume_crc = Le32(bytes, 32);
  const Bytes contents(raw);
  for (std::size_t k = 0; k < records; ++k) {
    JournalSector sector;
    sector.offset = Le64(bytes, kFixed + k * kRecord);
    sector.old_crc = Le32(bytes, kFixed + k * kRecord + 8);
    sector.new_crc = Le32(bytes, kFixed + k * kRecord + 12);
    const Bytes data = contents.subspan(k * sector_bytes, sector_bytes);
    const Bytes old = contents.subspan((records + k) * sector_bytes, sector_bytes);
    // Ties each record to its own contents, beyond the checksum of the payload as a whole.
    if (Crc32(data) != sector.new_crc || Crc32(old) != sector.old_crc) return std::nullopt;
    sector.data.assign(data.begin(), data.end());
    sector.old_data.assign(old.begin(), old.end());
    journal.sectors.push_back(std::move(sector));
  }
  const std::size_t guards_at = kFixed + records * kRecord;
  for (std::size_t k = 0; k < guards; ++k) {
    journal.guards.push_back(
        {Le64(bytes, guards_at + k * kGuard), Le32(bytes, guards_at + k * kGuard + 8)});
  }
  return journal;
}

SectorState StateOf(const JournalSector& sector, Bytes now) {
  const Bytes fresh(sector.data);
  const Bytes old(sector.old_data);
  if (now.size() != fresh.size() || now.size() != old.size()) return SectorState::Other;
  // New is tested before Old, so a sector whose two contents are equal counts as written.
  if (std::ranges::equal(now, fresh)) return SectorState::New;
  if (std::ranges::equal(now, old)) return SectorState::Old;
  // Torn: the new contents up to the first byte that differs from them, and from
  // there on (at the latest) the old ones.
  const std::size_t same_as_new =
      static_cast<std::size_t>(std::ranges::mismatch(now, fresh).in1 - now.begin());
  // Walks back over the tail that matches the old contents. Old AAAA, new BBBB: BBAA gives
  // same_as_new 2 and old_from 2, so Torn; BXAA gives 1 and 2, and the X belongs to neither, so
  // Other.
  std::size_t old_from = now.size();
  while (old_from > 0 && now[old_from - 1] == old[old_from - 1]) --old_from;
  return old_from <= same_as_new ? SectorState::Torn : SectorState::Other;
}

Replay DecideReplay(const Journal& journal, const VolumeNow& now) {
  // The counts must match before the loops below index both sides by the same k.
  if (journal.volume_crc != now.identity || now.sectors.size() != journal.sectors.size() ||
      now.guards.size() != journal.guards.size()) {
    return Replay::Stale;
  }
  for (std::size_t k = 0; k < journal.guards.size(); ++k) {
    if (now.guards[k] != journal.guards[k].crc) return Replay::Stale;
  }
  bool written = true;
  for (std::size_t k = 0; k < journal.sectors.size(); ++k) {
    const SectorState state = StateOf(journal.sectors[k], now.sectors[k]);
    if (state == SectorState::Other) return Replay::Stale;
    // One Old or Torn sector is enough to ask for a write. A journal with no sectors stays at true
    // and ends as Written.
    written = written && state == SectorState::New;
  }
  return written ? Replay::Written : Replay::Write;
}

}  // namespace kovalin::image
