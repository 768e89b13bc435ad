// --number: the renamings of a folder, decided from the table and the kept map; the map
// read, written before anything moves and settled after.
#include "driver/renumbering.h"

#include <set>

#include "core/fixed_names.h"
#include "platform/directory_slots.h"
#include "platform/file_systems.h"
#include "platform/state_files.h"
#include "platform/volume.h"
#include "sort/junk.h"

namespace kovalin {

namespace {

using rebuild::MapStage;
using rebuild::NameMap;
using rebuild::Renaming;
using rebuild::RenumberRefusal;

// The slots of the files to number, in table order: not folders, not the list file,
// and not the junk other systems leave (an AppleDouble file renamed loses its file).
std::vector<int> FileSlots(const FileTable& table) {
  // Slots count from 1, as the table does, and come out ascending.
  std::vector<int> slots;
  for (int k = 1; k <= Slot(table.EntryCount); ++k) {
    const std::string& name = TableName(table, k);
    if (table[k].Kind == ItemKind::File && name != kListFileName && !IsJunk(name, ItemKind::File))
      slots.push_back(k);
  }
  return slots;
}

// The table's files that `renamings` name take the places such files hold in the
// table, in the renamings' order; every other entry keeps its place.
void PutInOrderOf(FileTable& table, const std::vector<Renaming>& renamings) {
  // Example: slot 1 is a folder, 2 holds b, 3 holds a, and the renamings name a, then b. `renamed`
  // becomes 3, 2 and `order` 1, 3, 2: the folder stays, and a and b swap places.
  std::map<std::string, int> slot_of;
  for (const int k : FileSlots(table)) slot_of.emplace(TableName(table, k), k);
  std::vector<int> renamed;
  for (const Renaming& renaming : renamings) {
    // A renaming whose old name is not among the table's files to number is skipped, so the rest
    // still fill exactly the places they held themselves.
    if (const auto at = slot_of.find(renaming.from); at != slot_of.end())
      renamed.push_back(at->second);
  }
  const std::set<int> moving(renamed.begin(), renamed.end());
  std::vector<int> order;
  std::size_t next = 0;
  // `next` advances once for each slot in `moving`, which holds no more slots than `renamed`, so
  // the index stays in range.
  for (int k = 1; k <= Slot(table.EntryCount); ++k)
    order.push_back(moving.count(k) != 0 ? renamed[next++] : k);
  Reorder(table, order);
}

RenumberRefusal Refuse(std::string line) { return {std::move(line)}; }

}  // namespace

Expected<RenumberJob, RenumberRefusal> DecideRenumbering(
    FileTable& table, const Renumber& renumber, const std::vector<dos::DirectoryEntry>& here,
    const std::optional<NameMap>& kept, rebuild::NameRules rules) {
  // `folder` takes every entry, for the clash check at the end; `files` takes just the files to
  // number, in table order, which is the order the numbers follow.
  std::vector<std::string> folder;
  for (const dos::DirectoryEntry& entry : here) folder.push_back(entry.name);
  std::vector<std::string> files;
  for (const int k : FileSlots(table)) files.push_back(TableName(table, k));
  RenumberJob job;
  // A kept map in the Renamed stage is neither pending nor undoing: it can be undone, or a new
  // renumbering can be planned on top of it.
  const bool pending = kept && kept->stage == MapStage::Renaming;
  const bool undoing = kept && kept->stage == MapStage::Undoing;
  if (renumber.mode == RenumberMode::Undo) {
    if (!kept) return Refuse("no renumbering of this folder is kept, so there is nothing to undo");
    if (pending)
      return Refuse(
          "the renumbering of this folder was interrupted: run kovalin --number with the same "
          "template to complete it first");
    job.renamings = rebuild::RenamingsLeft(*kept, rebuild::Direction::Back, files);
    // The rows stay as they were kept, old name to new; the Undoing stage alone tells later
    // readers to take them backwards. The earlier rows can be dropped because SettleMap removes
    // the map when an undo is done.
    job.map = {MapStage::Undoing, kept->rows, {}};
    if (undoing) job.note = "completes putting back the old names an interrupted run began";
    PutInOrderOf(table, job.renamings);
  } else if (undoing) {
    return Refuse(
        "the old names of this folder were being put back when a run was interrupted: run "
        "kovalin --number=undo to complete that first");
  } else if (pending) {
    // The map's names, not the template's again: the order may have changed with the
    // names already given.
    job.renamings = rebuild::RenamingsLeft(*kept, rebuild::Direction::Forward, files);
    // Kept whole, earlier rows included, since SettleMap needs them to join this renaming to the
    // one before it.
    job.map = *kept;
    job.note = "completes the renumbering an interrupted run began";
    PutInOrderOf(table, job.renamings);
  } else {
    Expected<std::vector<Renaming>, RenumberRefusal> planned =
        rebuild::PlanRenaming(renumber.pattern, files);
    KOVALIN_TRY(planned);
    // Planned in table order already, so unlike the two branches that work from a kept map, this
    // one does not reorder the table.
    job.renamings = std::move(planned).value();
    // A folder renumbered before keeps the names it had before that.
    job.map = {MapStage::Renaming, job.renamings,
               kept && kept->stage == MapStage::Renamed ? kept->rows : std::vector<Renaming>{}};
  }
  // All three branches that yield a job pass this check, against everything in the folder and not
  // just the numbered files. A refusal here can come after PutInOrderOf, so the table may already
  // be reordered when the caller gets it.
  if (const std::optional<RenumberRefusal> refused =
          rebuild::CheckRenaming(job.renamings, folder, rules))
    return *refused;
  return job;
}

std::map<std::string, std::string> NewNamesOf(const std::vector<Renaming>& renamings) {
  std::map<std::string, std::string> names;
  for (const Renaming& renaming : renamings) {
    // A file that already has its number is left out, so the result may be empty although there
    // are renamings.
    if (renaming.from != renaming.to) names.emplace(renaming.from, renaming.to);
  }
  return names;
}

// A folder without a kept map is no failure: the path comes back with an empty map, ready for
// KeepMap. Text that does not parse is refused instead of being taken for no map, because the next
// KeepMap would then write over the only record of the old names.
Expected<KeptMap, RenumberRefusal> ReadKeptMap() {
  const Expected<std::string, dos::StateError> path = dos::StateFileHere("names");
  if (!path.ok())
    return Refuse("cannot keep the old names (" + path.error().why + "); nothing was moved");
  const Expected<std::optional<std::string>, dos::StateError> text =
      dos::ReadStateFile(path.value());
  if (!text.ok())
    return Refuse("cannot read the kept names (" + text.error().why + "); nothing was moved");
  KeptMap kept{path.value(), std::nullopt};
  if (!text.value()) return kept;
  kept.map = rebuild::ParseMapText(*text.value());
  if (!kept.map)
    return Refuse("the kept names in " + path.value() +
                  " are not a map this program wrote; nothing was moved");
  return kept;
}

// Gives an empty result where --number is off, no map can be read or the renaming is finished. A
// refusal of ReadKeptMap is dropped here without a word.
RenamedHome RenamedHomeHere(const RunOptions& options) {
  RenamedHome renamed;
  if (options.renumber.mode == RenumberMode::Off) return renamed;
  const Expected<KeptMap, RenumberRefusal> kept = ReadKeptMap();
  if (!kept.ok() || !kept.value().map || kept.value().map->stage == MapStage::Renamed)
    return renamed;
  const bool back = kept.value().map->stage == MapStage::Undoing;
  // For a kept row a to 01, a renaming in progress yields a to 01 and an undo 01 to a.
  for (const Renaming& row : kept.value().map->rows)
    renamed.emplace(back ? row.to : row.from, back ? row.from : row.to);
  return renamed;
}

rebuild::NameRules NameRulesHere() {
  // statfs cannot tell msdos from vfat: the mount table's type does.
  const dos::Result<dos::MountOptions> mount = dos::CurrentMountOptions();
  // Where the mount options cannot be read, the long name rules apply.
  return mount.ok() && mount.value().driver == dos::VolumeDriver::Msdos
             ? rebuild::NameRules::ShortNames
             : rebuild::NameRules::LongNames;
}

// The refusal says that nothing was moved, so this must be called before the first file moves. The
// stage written is what lets a later run see that a renaming was begun.
Expected<std::monostate, RenumberRefusal> KeepMap(const std::string& path, const NameMap& map) {
  const Expected<std::monostate, dos::StateError> written =
      dos::WriteStateFile(path, rebuild::MapText(map));
  if (!written.ok())
    return Refuse("cannot keep the old names (" + written.error().why + "); nothing was moved");
  return {};
}

Expected<std::monostate, RenumberRefusal> SettleMap(const std::string& path,
                                                    const RenumberJob& job) {
  const dos::Result<std::vector<dos::DirectoryEntry>> here = dos::ListDirectory("");
  // Without a listing nothing can be confirmed, so the map keeps its unfinished stage and a later
  // run takes it up.
  if (!here.ok()) return {};
  std::set<std::string> names;
  for (const dos::DirectoryEntry& entry : here.value()) names.insert(entry.name);
  for (const Renaming& renaming : job.renamings) {
    // One new name still missing is enough to leave the map alone. In an undo the job's renamings
    // run backwards, so `to` is the old name.
    if (names.count(renaming.to) == 0) return {};
  }
  // An undo that is done leaves nothing to keep. Otherwise the rows are joined with the earlier
  // ones: after a to 01 and then 01 to 001, the map holds a to 001, so one undo leads back to a.
  const Expected<std::monostate, dos::StateError> settled =
      job.map.stage == MapStage::Undoing
          ? dos::RemoveStateFile(path)
          : dos::WriteStateFile(
                path,
                rebuild::MapText(
                    {MapStage::Renamed, rebuild::Composed(job.map.earlier, job.map.rows), {}}));
  // The files are renamed but the stored stage is still the unfinished one, which is why the next
  // run can finish the bookkeeping.
  if (!settled.ok())
    return Refuse("every file has its new name, but the kept names could not be updated (" +
                  settled.error().why + "): the next run completes the renaming");
  return {};
}

Expected<std::monostate, RenumberRefusal> SettleRenumbering(const KeptMap& before,
                                                            const RenumberJob& job,
                                                            const Outcome<RebuildResult>& rebuilt) {
  // A rebuild that failed is not counted as having moved nothing, since files may have moved
  // before the error; SettleMap then judges by the names actually in the directory.
  const bool moved_nothing =
      rebuilt.ok() && (rebuilt.value() == RebuildResult::Refused ||
                       rebuilt.value() == RebuildResult::StoppedBeforeMoving);
  if (!moved_nothing) return SettleMap(before.path, job);
  // KeepMap has already replaced the file by now. Left there, its Renaming stage would make the
  // next run complete a renaming that never started; so the former map is written back, or the
  // file removed if there was none.
  const Expected<std::monostate, dos::StateError> restored =
      before.map ? dos::WriteStateFile(before.path, rebuild::MapText(*before.map))
                 : dos::RemoveStateFile(before.path);
  if (!restored.ok())
    return Refuse("nothing was renamed, but the kept names could not be put back (" +
                  restored.error().why + ")");
  return {};
}

}  // namespace kovalin
