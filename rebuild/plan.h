#pragma once
// The rebuild's decision for each entry of the sorted table: whether its file moves,
// and if not, why it keeps its place. Pure: the rebuild carries the plan out and the
// dry run prints it, so the two cannot disagree.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_table.h"
#include "core/move_method.h"

namespace kovalin::rebuild {

// What the directory holds under a name, as far as the decision needs to know.
enum class Found { File, ReadOnlyFile, Folder, NotAFile, Nothing, Unknown };
using LookUp = std::function<Found(std::string_view name)>;

enum class Fate {
  Moves,
  ReachesOutside,  // the name would touch something outside the directory
  TooLong,         // the services would cut the name and reach another file
  NotThere,        // no file of that name is in the directory
  NotAFile,        // a directory or something else stands under that name
  ListedBefore,    // an earlier entry moves the same file
  HeldNameTaken,   // an earlier entry's held name is the same
  ReadOnly,        // the copy method cannot delete a read-only file
  ReadAsAnother,   // DOS reads the name as another (a final dot, blanks after the last dot)
  InPlace,         // it and every entry before it already stand in order: it stays
};

// Why an entry keeps its place, in words for stderr ("" for Moves).
std::string_view Reason(Fate fate);

// An entry's name in the three forms the rebuild uses, each under a name of its own:
// on disk (as the directory holds it), and as handed to the DOS services, here and in
// the holding directory.
struct PlannedEntry {
  int slot = 0;
  std::string dos_name;       // the name as handed to the services
  std::string disk_name;      // the name as the directory holds it (the table's DiskName)
  std::string held_dos_name;  // its held name, as handed to the services
  // The name it comes home under: its own, or the new name a renumbering gives it.
  std::string home_dos_name;
  std::string home_disk_name;
  Fate fate = Fate::Moves;
  ItemKind kind = ItemKind::File;  // a folder moves by rename only
};

// The note for an entry that keeps its place ("" for one that moves, or that names a
// file an earlier entry moves): the name as on disk and why, in words.
std::string KeptNote(const PlannedEntry& entry);

// The fate of a movable name of this kind, by what the directory holds under it.
Fate FateOf(Found found, MoveMethod method, ItemKind kind);

// Slots 1 to n of the sorted table, in table order.
std::vector<PlannedEntry> PlanRebuild(const FileTable& table, Counter n, MoveMethod method,
                                      const LookUp& look_up);

// A renumbering: the entries named in `new_names` (name on disk -> new name) come home
// under their new names.
void GiveNewNames(std::vector<PlannedEntry>& plan,
                  const std::map<std::string, std::string>& new_names);

// The names the moved files end up in, in order: the plan's moving entries (and those
// that stay in place before them) without the list file, which the run deletes at the end.
std::vector<std::string> PlannedOrder(const std::vector<PlannedEntry>& plan);

// Under kovalin's own options nothing moves that would land where it is: the moving
// entries that already stand in the planned order at the beginning of `on_disk` (the
// directory's names in the order of their entries) stay in place. The list file always
// moves (the run deletes it). Returns how many stay.
std::size_t KeepInPlacePrefix(std::vector<PlannedEntry>& plan,
                              const std::vector<std::string>& on_disk);

// The name of the last entry that stays in place ("" for none): the files that move
// must land after it.
std::string LastInPlace(const std::vector<PlannedEntry>& plan);

}  // namespace kovalin::rebuild
