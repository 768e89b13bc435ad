#pragma once
// The journal that keeps a directory from being torn. Before any sector of a directory
// is overwritten, the new contents of every sector that changes are written, with a
// header that seals them, into room the volume does not use (its first free clusters,
// which the FAT leaves free, so no table changes), and flushed. Only then are the
// directories written. The next run that finds a sealed journal whose volume is still
// the one it was written for writes the sectors again, so a cut at any instant ends in
// the old order or the new one. The volume is the journal's while its boot sector and
// FAT are unchanged and every sector of the directories it changes holds what the run
// found there, what it writes there, or a write of one cut short between the two: a
// volume written to since (a file appended to, made or renamed) is left alone.
#include <cstdint>
#include <optional>
#include <vector>

#include "image/bytes.h"

namespace kovalin::image {

// One sector that changes: where it is on the volume, what it holds and what it will
// hold (with their checksums, which the header keeps).
struct JournalSector {
  std::uint64_t offset = 0;
  std::uint32_t old_crc = 0;
  std::uint32_t new_crc = 0;
  std::vector<std::byte> old_data;
  std::vector<std::byte> data;  // the new contents
};

// A sector of a changed directory that the run leaves as it is: it must still hold
// what the run found there.
struct JournalGuard {
  std::uint64_t offset = 0;
  std::uint32_t crc = 0;
};

struct Journal {
  std::uint32_t sector_bytes = 512;
  std::uint32_t volume_crc = 0;  // of the boot sector and the FAT (or exFAT's bitmap)
  std::vector<JournalSector> sectors;
  std::vector<JournalGuard> guards;
};

// The journal as it is written: the header's sectors, then the new and the old
// contents of the sectors in their order, deflated where that makes them smaller.
std::vector<std::byte> EncodeJournal(const Journal& journal);

// From the first sector of the journal's room: how many sectors the whole journal
// takes, or nothing where no journal starts there.
std::optional<std::size_t> JournalLength(Bytes first_sector);

// The journal from all its sectors: nothing unless its header and its data are whole
// (a journal torn while it was written is no journal).
std::optional<Journal> DecodeJournal(Bytes bytes, std::uint32_t sector_bytes);

// What a journal's sector holds now.
enum class SectorState {
  Old,    // what the run found
  New,    // what the run writes
  Torn,   // a write cut short: the new contents up to some byte, the old after it
  Other,  // something else was written there since
};
SectorState StateOf(const JournalSector& sector, Bytes now);

// The volume as the next run finds it, for the journal's sectors and guards in order.
struct VolumeNow {
  std::uint32_t identity = 0;                   // the boot sector and the FAT (bitmap)
  std::vector<std::vector<std::byte>> sectors;  // each journal sector's target
  std::vector<std::uint32_t> guards;            // the checksum of each guarded sector
};

enum class Replay {
  Write,    // the volume is the journal's and its sectors are not all written: write them
  Written,  // every sector already holds its new contents: only the journal goes
  Stale,    // the volume was written to since: leave it alone
};
Replay DecideReplay(const Journal& journal, const VolumeNow& now);

}  // namespace kovalin::image
