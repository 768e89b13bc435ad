#pragma once
// A directory as a run of 32-byte entries grouped into records (a short entry with its
// long-name entries, an exFAT entry set), whatever the format.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kovalin::fat {

inline constexpr std::size_t kEntrySize = 32;

enum class RecordKind {
  Dot,     // "."
  DotDot,  // ".."
  Label,   // the volume label
  System,  // exFAT's allocation bitmap, up-case table, GUID: they keep their entries
  File,
  Folder,
};

struct Record {
  std::size_t first = 0;  // index of its first entry in the directory
  std::size_t count = 1;  // its entries: long-name or secondary entries included
  RecordKind kind = RecordKind::File;
  std::string name;           // UTF-8, as the drivers show it
  std::int64_t modified = 0;  // seconds since 1970
  std::uint32_t start = 0;    // first cluster (0: none)
  std::uint64_t size = 0;     // bytes (exFAT: the valid data length's allocation)
  bool contiguous = false;    // exFAT: its clusters are one run, with no FAT chain
  bool hidden = false;        // the hidden attribute
};

}  // namespace kovalin::fat
