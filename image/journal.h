#pragma once
// The journal that keeps a directory from being torn. Before any sector of a directory
// is overwritten, the new contents of every sector that changes are written, with a
// header that seals them, into room the volume does not use (its first free clusters,
// which the FAT leaves free, so no table changes), and flushed. Only then are the
// directories written. The next run that finds a sealed journal whose volume is still
// the one it was written for (the boot sector and the FAT unchanged) writes the
// sectors again, so a cut at any instant ends in the old order or the new one.
#include <cstdint>
#include <optional>
#include <vector>

#include "image/bytes.h"

namespace kovalin::image {

// One sector that changes: where it is on the volume, the checksums of what it holds
// and of what it will hold, and the new bytes.
struct JournalSector {
  std::uint64_t offset = 0;
  std::uint32_t old_crc = 0;
  std::uint32_t new_crc = 0;
  std::vector<std::byte> data;
};

struct Journal {
  std::uint32_t sector_bytes = 512;
  std::uint32_t volume_crc = 0;  // of the boot sector and the FAT (or exFAT's bitmap)
  std::vector<JournalSector> sectors;
};

// The header's sectors for `records` changed sectors, and the most the whole journal
// takes (its new contents stored as they are; deflated they take less).
std::size_t JournalHeaderSectors(std::size_t records, std::uint32_t sector_bytes);
std::size_t JournalSectors(std::size_t records, std::uint32_t sector_bytes);

// The journal as it is written: the header's sectors, then the new contents of the
// sectors in their order, deflated where that makes them smaller.
std::vector<std::byte> EncodeJournal(const Journal& journal);

// From the first sector of the journal's room: how many sectors the whole journal
// takes, or nothing where no journal starts there.
std::optional<std::size_t> JournalLength(Bytes first_sector);

// The journal from all its sectors: nothing unless its header and its data are whole
// (a journal torn while it was written is no journal).
std::optional<Journal> DecodeJournal(Bytes bytes, std::uint32_t sector_bytes);

enum class Replay {
  Write,    // the volume is the journal's and its sectors are not all written: write them
  Written,  // every sector already holds its new contents: only the journal goes
  Stale,    // the volume changed since (the boot sector or the FAT): leave it alone
};
// `volume_crc` is the volume's now; `current` the checksum of each journal sector's
// target as it stands. A target that matches neither its old nor its new checksum is
// a sector whose write was cut: it is written again.
Replay DecideReplay(const Journal& journal, std::uint32_t volume_crc,
                    const std::vector<std::uint32_t>& current);

}  // namespace kovalin::image
