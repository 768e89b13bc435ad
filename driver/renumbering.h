#pragma once
// --number in a folder: which file gets which name, decided once for the run and the
// dry run, and the old names kept in the user's state folder around the rebuild.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/file_table.h"
#include "driver/arrange.h"
#include "platform/files.h"
#include "rebuild/rebuild.h"
#include "rebuild/renumber.h"

namespace kovalin {

// What --number decides from, beside the table and the folder.
struct RenumberInput {
  std::optional<rebuild::NameMap> kept;
  rebuild::NameRules rules = rebuild::NameRules::LongNames;
};

// What a renumbering does in one folder.
struct RenumberJob {
  std::vector<rebuild::Renaming> renamings;  // in the table's order of the files
  rebuild::NameMap map;                      // written before the first file moves
  std::string note;                          // what the user hears first ("" for nothing)
};

// Pure. From the arranged table, the folder's entries and the map kept for the folder
// (if any): the renamings, with the table's files put into the order of the map where
// a renaming an interrupted run began is completed, or old names are put back.
Expected<RenumberJob, rebuild::RenumberRefusal> DecideRenumbering(
    FileTable& table, const Renumber& renumber, const std::vector<dos::DirectoryEntry>& here,
    const std::optional<rebuild::NameMap>& kept, rebuild::NameRules rules);

// The names the rebuild gives: old name -> new, for the files whose name changes.
std::map<std::string, std::string> NewNamesOf(const std::vector<rebuild::Renaming>& renamings);

// The map of the current directory: where it is kept, and what it holds now.
struct KeptMap {
  std::string path;
  std::optional<rebuild::NameMap> map;
};
Expected<KeptMap, rebuild::RenumberRefusal> ReadKeptMap();

// Before the recovery: the names an interrupted renumbering (or undo) of the current
// directory was giving, so that a held file goes on to its new name.
RenamedHome RenamedHomeHere(const RunOptions& options);

// The name rules of the volume the current directory is on.
rebuild::NameRules NameRulesHere();

// Written and committed before anything moves.
Expected<std::monostate, rebuild::RenumberRefusal> KeepMap(const std::string& path,
                                                           const rebuild::NameMap& map);

// After the rebuild: where every file stands under its new name, the map says the
// renaming is done (or, once the old names are back, is removed). Nothing is said when
// files still wait: the next run completes the renaming.
Expected<std::monostate, rebuild::RenumberRefusal> SettleMap(const std::string& path,
                                                             const RenumberJob& job);

// After the rebuild: a run that moved nothing leaves the map as it was before it; any
// other settles it (SettleMap).
Expected<std::monostate, rebuild::RenumberRefusal> SettleRenumbering(
    const KeptMap& before, const RenumberJob& job, const Outcome<RebuildResult>& rebuilt);

}  // namespace kovalin
