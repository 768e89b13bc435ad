#pragma once
// The file table that the three steps share: slots 1 to 1000, slot 0 never used.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace kovalin {

inline constexpr int kTableCapacity = 1000;

// Counters are single-precision reals holding whole numbers, as the original keeps them.
using Counter = float;

struct FileTable {
  std::array<std::string, kTableCapacity + 1> BaseName;
  std::array<std::string, kTableCapacity + 1> Extension;
  // Beside the sort key, the name exactly as the directory holds it: every move, probe
  // and note uses it. For an 8.3 name it is BaseName + "." + Extension as DOS reads it.
  std::array<std::string, kTableCapacity + 1> DiskName;
  Counter EntryCount = 0;
};

// A slot is addressed by rounding the counter to a 16-bit integer, ties to even.
inline int Slot(Counter counter) { return static_cast<std::int16_t>(std::nearbyint(counter)); }

// File name of entry k: BaseName + "." + Extension ("README.   " for a bare README).
inline std::string EntryFileName(const FileTable& table, int slot) {
  return table.BaseName[slot] + "." + table.Extension[slot];
}

}  // namespace kovalin
