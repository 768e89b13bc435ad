#pragma once
// --numbers: the number a player gives each entry. Modules and head units play "file N"
// by counting a folder's files in the order of their entries, hidden files and the
// junk operating systems leave included; folders are not counted. Pure.
#include <string>
#include <vector>

#include "core/file_table.h"

namespace kovalin {

struct CountedEntry {
  std::string name;
  ItemKind kind = ItemKind::File;
  bool hidden = false;  // the FAT hidden attribute
};

// The numbers counted so far across the volume, folder by folder as the walk goes
// (from the root, depth first, each folder's entries in their order).
struct PlayerCount {
  int volume = 0;
};

enum class NumberColumns { Folder, FolderAndVolume };

// The lines of one folder's entries in their order: the folder's number (and, with
// FolderAndVolume, the volume's), the name (a folder's marked with "/" and "-" for its
// number), and what a player would play by mistake flagged ("junk", "hidden").
std::string NumberedLines(const std::vector<CountedEntry>& entries, NumberColumns columns,
                          PlayerCount& count);

}  // namespace kovalin
