#pragma once
// The files and folders operating systems leave on a stick beside the user's own: a
// player counts them as tracks, so kovalin's own orders put them after every other
// entry, and --junk=delete deletes the files among them. One table names them all
// (kJunkNames); the README shows the same list.
#include <span>
#include <string_view>

#include "core/file_table.h"

namespace kovalin {

// How a row of the table meets a name: the whole name, or its beginning.
enum class JunkMatch : unsigned char { Whole, Prefix };

struct JunkName {
  std::string_view name;  // compared without ASCII case, as FAT names are
  JunkMatch match;
  ItemKind kind;  // a file row never names a folder, nor a folder row a file
  std::string_view left_by;
};

// The table itself, for the README's list and the tests.
std::span<const JunkName> JunkNames();

// The row that names this entry, or null: the entry is the user's.
const JunkName* JunkRowOf(std::string_view name, ItemKind kind);
inline bool IsJunk(std::string_view name, ItemKind kind) {
  return JunkRowOf(name, kind) != nullptr;
}

}  // namespace kovalin
