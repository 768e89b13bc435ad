#pragma once
// Why a volume is left alone. Every refusal is decided before a byte is written, and
// each kind has an exit code of its own (the driver maps them).
#include <cstdint>
#include <string>
#include <utility>

#include "core/expected.h"

namespace kovalin::fat {

enum class Refused {
  InUse,         // mounted, or opened exclusively by someone else
  NotAVolume,    // no FAT or exFAT volume (nor a partition holding one)
  BadVolume,     // a check of the boot sector, the FAT or a directory fails
  Dirty,         // marked as not cleanly unmounted
  NoRoom,        // no room for the journal
  NotFound,      // the folder asked for is not in the volume
  StaleJournal,  // an interrupted run's journal, but the volume was written to since
  Io,            // the device could not be read or written
};

struct Refusal {
  Refused kind = Refused::BadVolume;
  std::string line;  // what is wrong, in one sentence without "kovalin: "
  // StaleJournal: the byte where the journal starts on the image or device (zeroing
  // its first sector discards it).
  std::uint64_t journal_offset = 0;
};

// A value, or the refusal that stands in its way.
template <class T>
using Checked = Expected<T, Refusal>;

inline Refusal Bad(std::string line) { return {Refused::BadVolume, std::move(line)}; }

}  // namespace kovalin::fat
