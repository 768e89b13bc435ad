// The plan of each entry of the sorted table: whether it moves and, if not, why it keeps
// its place; the rebuild carries it out and the dry run prints it.
#include "rebuild/plan.h"

#include <set>

#include "core/fixed_names.h"
#include "core/order_prefix.h"
#include "rebuild/names.h"

namespace kovalin::rebuild {

std::string_view Reason(Fate fate) {
  switch (fate) {
    case Fate::Moves: return "";
    case Fate::ReachesOutside: return "the name reaches outside the directory";
    case Fate::TooLong: return "the name is longer than the DOS services take";
    case Fate::NotThere: return "no file of that name is here";
    case Fate::NotAFile: return "it is not a plain file";
    case Fate::ListedBefore: return "it is listed twice and moves once";
    case Fate::HeldNameTaken: return "another file takes its name in the holding directory";
    case Fate::ReadOnly:
      return "it is read-only, which the copy method cannot delete (--move can move it)";
    case Fate::ReadAsAnother:
      return "the DOS services read its name as another (it ends in a dot or blanks after a dot)";
    case Fate::InPlace: return "it already stands in order";
  }
  return "";
}

// The kind listed in the table picks the rule before the move method counts. For a folder entry, a
// file now under the name gives NotAFile, and the method is never consulted. For a file entry, a
// folder under the name gives NotAFile as well.
Fate FateOf(Found found, MoveMethod method, ItemKind kind) {
  // A folder entry moves only while a folder stands under its name; a rename takes it
  // whatever its attributes.
  if (kind == ItemKind::Folder) {
    switch (found) {
      case Found::Folder:
      case Found::Unknown: return Fate::Moves;
      case Found::Nothing: return Fate::NotThere;
      default: return Fate::NotAFile;
    }
  }
  switch (found) {
    case Found::File:
    case Found::Unknown: return Fate::Moves;  // the move itself finds out
    // Only the copy method is stopped here, because it must delete the source after copying; other
    // methods let the entry move.
    case Found::ReadOnlyFile: return method == MoveMethod::Copy ? Fate::ReadOnly : Fate::Moves;
    case Found::Folder:
    case Found::NotAFile: return Fate::NotAFile;
    case Found::Nothing: return Fate::NotThere;
  }
  return Fate::Moves;
}

// Each entry starts as Moves and keeps that fate only if it passes the checks in turn: the name
// itself, what the directory holds under it, an earlier move of the same file, and a clash of held
// names. Entries that stay are planned too, so their reasons can be shown.
std::vector<PlannedEntry> PlanRebuild(const FileTable& table, Counter n, MoveMethod method,
                                      const LookUp& look_up) {
  std::vector<PlannedEntry> plan;
  std::set<std::string> moved;
  std::set<std::string> held;
  // n is read once, as the passes read it; a slot beyond the table ends the plan.
  const Counter last = n;
  for (Counter i = 1; i <= last; i += 1) {
    const int slot = Slot(i);
    // Slots start at 1, so element 0 is never planned: with entries.size() at 4, slots 1 to 3 are
    // planned and slot 4 ends the loop.
    if (slot < 1 || static_cast<std::size_t>(slot) >= table.entries.size()) break;
    const std::string& disk_name = table[slot].DiskName;
    // The home names start as the entry's own; GiveNewNames may replace them later.
    PlannedEntry entry{
        slot,      DosName(disk_name), disk_name,       HeldName(disk_name), DosName(disk_name),
        disk_name, Fate::Moves,        table[slot].Kind};
    switch (CheckEntryName(disk_name)) {
      case NameCheck::ReachesOutside: entry.fate = Fate::ReachesOutside; break;
      case NameCheck::NamesAnotherFile: entry.fate = Fate::TooLong; break;
      case NameCheck::Movable:
        // The name comparison comes first, so look_up is never asked about a name that would be
        // read as another file's.
        entry.fate = OnDiskName(disk_name) != disk_name
                         ? Fate::ReadAsAnother
                         : FateOf(look_up(entry.dos_name), method, entry.kind);
        break;
    }
    // This must come before the held name check: a repeated entry has the same held name as the
    // first and would otherwise be reported as HeldNameTaken.
    if (entry.fate == Fate::Moves && moved.count(entry.disk_name) != 0)
      entry.fate = Fate::ListedBefore;
    // The insert both tests and reserves the held name. Only an entry still set to move gets this
    // far, so one that stays reserves nothing.
    if (entry.fate == Fate::Moves && !held.insert(OnDiskName(entry.held_dos_name)).second) {
      entry.fate = Fate::HeldNameTaken;
    }
    if (entry.fate == Fate::Moves) moved.insert(entry.disk_name);
    plan.push_back(std::move(entry));
  }
  return plan;
}

std::string KeptNote(const PlannedEntry& entry) {
  const std::string shown = Printable(entry.disk_name);
  switch (entry.fate) {
    case Fate::Moves:
    case Fate::ListedBefore:
    case Fate::InPlace: return "";
    case Fate::ReachesOutside:
    case Fate::TooLong: return shown + " is not moved: " + std::string(Reason(entry.fate));
    case Fate::NotThere: return shown + " is listed, but " + std::string(Reason(entry.fate));
    default: return shown + " keeps its place: " + std::string(Reason(entry.fate));
  }
}

// Only the home names change; the disk and held names still lead to the file as it is now.
// KeepInPlacePrefix and PlannedOrder read the home names, so a renumbering has to be applied
// before them.
void GiveNewNames(std::vector<PlannedEntry>& plan,
                  const std::map<std::string, std::string>& new_names) {
  for (PlannedEntry& entry : plan) {
    const auto renamed = new_names.find(entry.disk_name);
    if (renamed == new_names.end()) continue;
    entry.home_disk_name = renamed->second;
    entry.home_dos_name = DosName(renamed->second);
  }
}

std::vector<std::string> PlannedOrder(const std::vector<PlannedEntry>& plan) {
  std::vector<std::string> order;
  for (const PlannedEntry& entry : plan) {
    if ((entry.fate == Fate::Moves || entry.fate == Fate::InPlace) &&
        entry.disk_name != kListFileName)
      order.push_back(entry.home_disk_name);
  }
  return order;
}

// `moving` and `wanted` grow together, so index k means the same entry in both, counting moving
// entries and not slots. If InOrderPrefix returns 2, the first two moving entries become InPlace
// and the third still moves. The pointers stay valid because the plan is not resized here.
std::size_t KeepInPlacePrefix(std::vector<PlannedEntry>& plan,
                              const std::vector<std::string>& on_disk) {
  std::vector<PlannedEntry*> moving;
  std::vector<std::string> wanted;
  for (PlannedEntry& entry : plan) {
    if (entry.fate != Fate::Moves || entry.disk_name == kListFileName) continue;
    moving.push_back(&entry);
    // A file that gets a new name is not in place under its old one.
    wanted.push_back(entry.home_disk_name);
  }
  const std::size_t staying = InOrderPrefix(on_disk, wanted);
  for (std::size_t k = 0; k < staying; ++k) moving[k]->fate = Fate::InPlace;
  return staying;
}

std::string LastInPlace(const std::vector<PlannedEntry>& plan) {
  std::string last;
  for (const PlannedEntry& entry : plan) {
    // Later matches overwrite earlier ones, so the last in table order remains.
    if (entry.fate == Fate::InPlace) last = entry.disk_name;
  }
  return last;
}

}  // namespace kovalin::rebuild
