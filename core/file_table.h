#pragma once
// The file table that the three steps share: slots 1 to 1000, slot 0 never used. The
// run with options of kovalin's own lifts the limit; the table then grows as it fills.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kovalin {

inline constexpr int kTableCapacity = 1000;

// Counters are single-precision reals holding whole numbers, as the original keeps them.
using Counter = float;

// The original's table ends at slot 1000; kovalin's own options take any number.
enum class TableLimit : unsigned char { Original, None };

// A folder enters the table only when an option asks for folders to be ordered too; it
// then moves by rename alone, never by copy.
enum class ItemKind : unsigned char { File, Folder };

struct FileTable {
  std::vector<std::string> BaseName = std::vector<std::string>(kTableCapacity + 1);
  std::vector<std::string> Extension = std::vector<std::string>(kTableCapacity + 1);
  // Beside the sort key, the name exactly as the directory holds it: every move, probe
  // and note uses it. For an 8.3 name it is BaseName + "." + Extension as DOS reads it.
  std::vector<std::string> DiskName = std::vector<std::string>(kTableCapacity + 1);
  std::vector<ItemKind> Kind = std::vector<ItemKind>(kTableCapacity + 1, ItemKind::File);
  Counter EntryCount = 0;
  TableLimit limit = TableLimit::Original;
};

// A slot is addressed by rounding the counter to nearest, ties to even. The original
// rounds to a 16-bit integer; its table ends long before that matters.
inline int Slot(Counter counter) { return static_cast<int>(std::nearbyint(counter)); }

// Whether the table may hold this slot, growing it where the limit allows.
inline bool MakeRoom(FileTable& table, int slot) {
  if (slot < 1) return false;
  if (slot <= kTableCapacity) return true;
  if (table.limit == TableLimit::Original) return false;
  if (static_cast<std::size_t>(slot) >= table.BaseName.size()) {
    const std::size_t size = static_cast<std::size_t>(slot) * 2;
    table.BaseName.resize(size);
    table.Extension.resize(size);
    table.DiskName.resize(size);
    table.Kind.resize(size, ItemKind::File);
  }
  return true;
}

// The table's slots 1.. become the entries of `slots` (old slot numbers), in that
// order; entries left out are dropped. Every field of an entry moves with it.
inline void Reorder(FileTable& table, const std::vector<int>& slots) {
  std::vector<std::string> base(table.BaseName.size());
  std::vector<std::string> extension(table.Extension.size());
  std::vector<std::string> disk_name(table.DiskName.size());
  std::vector<ItemKind> kind(table.Kind.size(), ItemKind::File);
  int to = 1;
  for (const int from : slots) {
    base[to] = std::move(table.BaseName[from]);
    extension[to] = std::move(table.Extension[from]);
    disk_name[to] = std::move(table.DiskName[from]);
    kind[to] = table.Kind[from];
    ++to;
  }
  table.BaseName = std::move(base);
  table.Extension = std::move(extension);
  table.DiskName = std::move(disk_name);
  table.Kind = std::move(kind);
  table.EntryCount = static_cast<Counter>(slots.size());
}

// File name of entry k: BaseName + "." + Extension ("README.   " for a bare README).
inline std::string EntryFileName(const FileTable& table, int slot) {
  return table.BaseName[slot] + "." + table.Extension[slot];
}

}  // namespace kovalin
