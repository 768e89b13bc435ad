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

// One slot of the table: the sort key as the original keeps it (base name and
// extension), the name exactly as the directory holds it, and what the entry is. The
// fields of an entry always move together.
struct TableEntry {
  std::string BaseName;
  std::string Extension;
  // Beside the sort key, the name exactly as the directory holds it: every move, probe
  // and note uses it. For an 8.3 name it is BaseName + "." + Extension as DOS reads it.
  std::string DiskName;
  ItemKind Kind = ItemKind::File;
};

struct FileTable {
  std::vector<TableEntry> entries = std::vector<TableEntry>(kTableCapacity + 1);
  Counter EntryCount = 0;
  TableLimit limit = TableLimit::Original;

  TableEntry& operator[](int slot) { return entries[static_cast<std::size_t>(slot)]; }
  const TableEntry& operator[](int slot) const { return entries[static_cast<std::size_t>(slot)]; }
};

// A slot is addressed by rounding the counter to nearest, ties to even. The original
// rounds to a 16-bit integer; its table ends long before that matters.
inline int Slot(Counter counter) { return static_cast<int>(std::nearbyint(counter)); }

// Whether the table may hold this slot, growing it where the limit allows.
inline bool MakeRoom(FileTable& table, int slot) {
  if (slot < 1) return false;
  if (slot <= kTableCapacity) return true;
  if (table.limit == TableLimit::Original) return false;
  if (static_cast<std::size_t>(slot) >= table.entries.size()) {
    table.entries.resize(static_cast<std::size_t>(slot) * 2);
  }
  return true;
}

// The one way entries change places: slots 1..from.size() receive, each whole, the
// entries at the old slots that `from` names, in that order. No other slot changes
// (an entry that `from` takes and that no slot receives is left empty).
inline void TakeEntries(FileTable& table, const std::vector<int>& from) {
  std::vector<TableEntry> taken;
  taken.reserve(from.size());
  for (const int slot : from) taken.push_back(std::move(table[slot]));
  int to = 1;
  for (TableEntry& entry : taken) table[to++] = std::move(entry);
}

// The table's slots 1.. become the entries of `slots` (old slot numbers), in that
// order; entries left out are dropped, and so is every slot after the last.
inline void Reorder(FileTable& table, const std::vector<int>& slots) {
  TakeEntries(table, slots);
  table[0] = TableEntry{};
  for (std::size_t k = slots.size() + 1; k < table.entries.size(); ++k)
    table.entries[k] = TableEntry{};
  table.EntryCount = static_cast<Counter>(slots.size());
}

// File name of entry k: BaseName + "." + Extension ("README.   " for a bare README).
inline std::string EntryFileName(const FileTable& table, int slot) {
  return table[slot].BaseName + "." + table[slot].Extension;
}

}  // namespace kovalin
