#include "driver/arrange.h"

#include <cstdint>
#include <optional>

#include "core/fixed_names.h"
#include "listing/list_reader.h"
#include "sort/sort.h"

namespace kovalin {

std::string TableName(const FileTable& table, int slot) { return table[slot].DiskName; }

bool Excluded(const std::vector<std::string>& patterns, const std::string& name, dos::NameCase name_case) {
  for (const std::string& pattern : patterns) {
    if (dos::MatchesPattern(pattern, name, name_case)) return true;
  }
  return false;
}

std::vector<std::string> FoldersOf(const std::vector<dos::DirectoryEntry>& entries) {
  std::vector<std::string> folders;
  for (const dos::DirectoryEntry& entry : entries) {
    if (entry.kind == dos::EntryKind::Directory && entry.name != kHoldingDirectory) {
      folders.push_back(entry.name);
    }
  }
  return folders;
}

bool ArrangeTable(FileTable& table, const RunOptions& options, const std::vector<dos::DirectoryEntry>& here,
                  dos::NameCase name_case, std::string& error) {
  const Ordering& ordering = options.ordering;
  if (ordering.folders != FolderPlace::Stay) {
    for (const std::string& folder : FoldersOf(here)) {
      const int slot = Slot(table.EntryCount + 1);
      if (!MakeRoom(table, slot)) break;
      StoreItem(table, slot, folder);
      table[slot].Kind = ItemKind::Folder;
      table.EntryCount += 1;
    }
  }
  if (!options.exclude.empty()) {
    // An excluded name keeps its entry: it never enters the run.
    std::vector<int> kept;
    for (int k = 1; k <= Slot(table.EntryCount); ++k) {
      if (!Excluded(options.exclude, TableName(table, k), name_case)) kept.push_back(k);
    }
    Reorder(table, kept);
  }

  if (ordering.key == OrderKey::Dos) (void)SortFileList(table, table.EntryCount);
  if (ordering.key == OrderKey::Dos && ordering.direction == Direction::Forward &&
      ordering.folders != FolderPlace::First && ordering.folders != FolderPlace::Last) {
    return true;  // the exchange sort's order is the run's
  }

  std::optional<Collator> collator;
  if (!OpenRunCollator(ordering.key, collator, error)) return false;
  std::vector<OrderItem> items;
  for (int k = 1; k <= Slot(table.EntryCount); ++k) {
    OrderItem item{TableName(table, k), table[k].Kind, 0};
    if (NeedsOf(ordering.key).times == KeyTimes::Read) {
      const dos::Result<std::int64_t> modified = dos::ModificationTime(item.name);
      // A name whose time cannot be read orders as the oldest; the rebuild then says
      // what became of it.
      item.modified = modified.ok() ? modified.value() : INT64_MIN;
    }
    items.push_back(std::move(item));
  }
  std::vector<int> slots;
  for (const std::size_t position : ArrangeItems(items, ordering, collator ? &*collator : nullptr)) {
    slots.push_back(static_cast<int>(position) + 1);
  }
  Reorder(table, slots);
  return true;
}

}  // namespace kovalin
