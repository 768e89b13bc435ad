#include "image/journal.h"

#include <cstring>

namespace kovalin::image {
namespace {

constexpr char kMagic[16] = {'K', 'O', 'V', 'A', 'L', 'I', 'N', ' ', 'J', 'O', 'U', 'R', 'N', 'A', 'L', '1'};
constexpr std::size_t kFixed = 48;   // the header's fields before its records
constexpr std::size_t kRecord = 16;  // offset, old checksum, new checksum

}  // namespace

std::size_t JournalHeaderSectors(std::size_t records, std::uint32_t sector_bytes) {
  return (kFixed + records * kRecord + 4 + sector_bytes - 1) / sector_bytes;
}

std::size_t JournalSectors(std::size_t records, std::uint32_t sector_bytes) {
  return JournalHeaderSectors(records, sector_bytes) + records;
}

std::vector<std::byte> EncodeJournal(const Journal& journal) {
  const std::size_t s = journal.sector_bytes;
  const std::size_t records = journal.sectors.size();
  const std::size_t header = JournalHeaderSectors(records, journal.sector_bytes) * s;
  std::vector<std::byte> out(header + records * s, std::byte{0});
  const MutableBytes b(out);
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  Put32(b, 16, journal.sector_bytes);
  Put32(b, 20, static_cast<std::uint32_t>(records));
  Put32(b, 24, static_cast<std::uint32_t>(header / s));
  Put32(b, 32, journal.volume_crc);
  std::uint32_t data_crc = 0;
  for (std::size_t k = 0; k < records; ++k) {
    const JournalSector& sector = journal.sectors[k];
    Put64(b, kFixed + k * kRecord, sector.offset);
    Put32(b, kFixed + k * kRecord + 8, sector.old_crc);
    Put32(b, kFixed + k * kRecord + 12, sector.new_crc);
    std::memcpy(out.data() + header + k * s, sector.data.data(), s);
    data_crc = Crc32(sector.data, data_crc);
  }
  Put32(b, 28, data_crc);
  Put32(b, header - 4, Crc32(Bytes(out).first(header - 4)));
  return out;
}

std::optional<std::size_t> JournalLength(Bytes first) {
  if (first.size() < kFixed || std::memcmp(first.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  const std::uint32_t s = Le32(first, 16);
  const std::uint32_t records = Le32(first, 20);
  if (s != first.size() || Le32(first, 24) != JournalHeaderSectors(records, s)) return std::nullopt;
  return JournalSectors(records, s);
}

std::optional<Journal> DecodeJournal(Bytes bytes, std::uint32_t sector_bytes) {
  if (bytes.size() < sector_bytes) return std::nullopt;
  const std::optional<std::size_t> length = JournalLength(bytes.first(sector_bytes));
  if (!length || bytes.size() != *length * sector_bytes) return std::nullopt;
  const std::size_t records = Le32(bytes, 20);
  const std::size_t header = Le32(bytes, 24) * static_cast<std::size_t>(sector_bytes);
  if (Crc32(bytes.first(header - 4)) != Le32(bytes, header - 4)) return std::nullopt;
  Journal journal;
  journal.sector_bytes = sector_bytes;
  journal.volume_crc = Le32(bytes, 32);
  std::uint32_t data_crc = 0;
  for (std::size_t k = 0; k < records; ++k) {
    JournalSector sector;
    sector.offset = Le64(bytes, kFixed + k * kRecord);
    sector.old_crc = Le32(bytes, kFixed + k * kRecord + 8);
    sector.new_crc = Le32(bytes, kFixed + k * kRecord + 12);
    const Bytes data = bytes.subspan(header + k * sector_bytes, sector_bytes);
    if (Crc32(data) != sector.new_crc) return std::nullopt;
    data_crc = Crc32(data, data_crc);
    sector.data.assign(data.begin(), data.end());
    journal.sectors.push_back(std::move(sector));
  }
  if (data_crc != Le32(bytes, 28)) return std::nullopt;
  return journal;
}

Replay DecideReplay(const Journal& journal, std::uint32_t volume_crc, const std::vector<std::uint32_t>& current) {
  if (journal.volume_crc != volume_crc || current.size() != journal.sectors.size()) return Replay::Stale;
  for (std::size_t k = 0; k < current.size(); ++k) {
    if (current[k] != journal.sectors[k].new_crc) return Replay::Write;
  }
  return Replay::Written;
}

}  // namespace kovalin::image
