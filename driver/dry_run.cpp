// The dry run: the listing, the reader, the sort and the plan of a run, carried out on the
// names in memory, printed as the order the run would make.
#include "driver/dry_run.h"

#include <algorithm>
#include <map>
#include <new>
#include <set>

#include "core/file_table.h"
#include "core/fixed_names.h"
#include "driver/critical_handler.h"
#include "driver/exit_code.h"
#include "driver/list.h"
#include "driver/output.h"
#include "driver/preflight.h"
#include "driver/run.h"
#include "driver/volume_check.h"
#include "listing/list_reader.h"
#include "platform/bare_listing.h"
#include "platform/directories.h"
#include "rebuild/holding.h"
#include "rebuild/mover.h"
#include "rebuild/names.h"
#include "rebuild/notes.h"
#include "rebuild/order_check.h"
#include "rebuild/placement_steps.h"
#include "rebuild/probe.h"
#include "rebuild/rebuild.h"
#include "sort/junk.h"
#include "sort/sort.h"

namespace kovalin {

namespace {

// A note about the whole volume is said once, however many directories the dry run
// shows, as the run says it.
void WarnOnce(const std::string& line) {
  static std::set<std::string> said;
  if (said.insert(line).second) WriteError("kovalin: " + line + "\n");
}

}  // namespace

std::string ListingBytes(const std::vector<dos::DirectoryEntry>& entries) {
  std::string bytes;
  for (const dos::DirectoryEntry& entry : entries) {
    if (entry.kind == dos::EntryKind::File) (void)dos::AppendBareLine(bytes, entry.name);
  }
  return bytes;
}

Outcome<DryRunOrder> PlanOrder(const std::vector<dos::DirectoryEntry>& entries, MoveMethod method,
                               const rebuild::LookUp& look_up) {
  RunOptions options;
  options.method = method;
  return PlanOrder(entries, options, dos::NameCase::Exact, look_up);
}

Outcome<DryRunOrder> PlanOrder(const std::vector<dos::DirectoryEntry>& entries,
                               const RunOptions& options, dos::NameCase name_case,
                               const rebuild::LookUp& look_up,
                               const std::optional<std::vector<std::string>>& on_disk,
                               const std::optional<RenumberInput>& renumber) {
  std::vector<dos::DirectoryEntry> listed = entries;
  // The real run's DIR creates the list file before it takes the listing, so the list
  // file is listed too: where it already is, or as the newest entry, which the file
  // systems that keep an order list last.
  bool has_list_file = false;
  for (const dos::DirectoryEntry& entry : listed) {
    has_list_file = has_list_file || entry.name == kListFileName;
  }
  if (!has_list_file) listed.push_back({std::string(kListFileName), dos::EntryKind::File});

  FileTable table;
  table.limit = options.limit;
  std::vector<std::string> order_notes;
  const Outcome<Counter> count = ParseFileList(ListingBytes(listed), table);
  KOVALIN_TRY(count);
  table.EntryCount = count.value();
  if (options.limit == TableLimit::Original) {
    (void)SortFileList(table, table.EntryCount);
  } else {
    if (!ArrangeTable(table, options, listed, name_case, order_notes).ok())
      return Fail(RuntimeError::IllegalFunctionCall);
  }
  DryRunOrder order;
  std::map<std::string, std::string> new_names;
  if (renumber && options.renumber.mode != RenumberMode::Off) {
    Expected<RenumberJob, rebuild::RenumberRefusal> job =
        DecideRenumbering(table, options.renumber, listed, renumber->kept, renumber->rules);
    if (!job.ok()) {
      order.renumber_refusal = job.error().line;
      return order;
    }
    new_names = NewNamesOf(job.value().renamings);
    order.renamings = std::move(job.value().renamings);
    order.renumber_note = std::move(job.value().note);
  }

  // What each name is: the listed entries say it, and the disk tells a read-only file;
  // the list file is the one DIR makes.
  std::map<std::string, dos::EntryKind> kinds;
  for (const dos::DirectoryEntry& entry : listed) kinds.emplace(entry.name, entry.kind);
  const rebuild::LookUp found = [&](std::string_view name) {
    if (name == kListFileName) return rebuild::Found::File;
    const auto kind = kinds.find(std::string(rebuild::OnDiskName(name)));
    if (kind == kinds.end()) return rebuild::Found::Nothing;
    if (kind->second == dos::EntryKind::Directory) return rebuild::Found::Folder;
    if (kind->second != dos::EntryKind::File) return rebuild::Found::NotAFile;
    return look_up ? look_up(name) : rebuild::Found::File;
  };
  std::vector<rebuild::PlannedEntry> plan =
      rebuild::PlanRebuild(table, table.EntryCount, options.method, found);
  rebuild::GiveNewNames(plan, new_names);
  const std::size_t in_place = options.limit != TableLimit::Original && on_disk
                                   ? rebuild::KeepInPlacePrefix(plan, *on_disk)
                                   : 0;

  // Folders are shown with a trailing "/".
  const bool with_folders = options.ordering.folders != FolderPlace::Stay;
  std::set<std::string> folder_names;
  if (with_folders) {
    for (const std::string& folder : FoldersOf(listed)) folder_names.insert(folder);
  }
  const auto shown = [&](const std::string& name) {
    return folder_names.count(name) != 0 ? name + "/" : name;
  };
  order.notes = std::move(order_notes);
  order.in_place = in_place;
  for (const std::string& name : rebuild::PlannedOrder(plan)) order.moved.push_back(shown(name));
  std::set<std::string> moved;
  std::map<std::string, std::string> notes;
  for (const rebuild::PlannedEntry& entry : plan) {
    if (entry.fate == rebuild::Fate::Moves || entry.fate == rebuild::Fate::InPlace)
      moved.insert(entry.disk_name);
    if (std::string note = rebuild::KeptNote(entry); !note.empty())
      notes.emplace(entry.disk_name, std::move(note));
  }
  std::set<std::string> files;
  for (const dos::DirectoryEntry& entry : listed) {
    if (entry.kind == dos::EntryKind::File) files.insert(entry.name);
  }
  files.insert(folder_names.begin(), folder_names.end());
  for (const std::string& name : files) {
    if (moved.count(name) != 0) continue;
    order.left_in_place.push_back(shown(name));
    const auto note = notes.find(name);
    const bool excluded = !options.exclude.empty() && Excluded(options.exclude, name, name_case);
    order.why_kept.push_back(note != notes.end() ? note->second
                             : excluded          ? rebuild::Printable(shown(name)) +
                                              " keeps its place: it is excluded"
                                        : rebuild::UnlistableNote(name));
  }
  return order;
}

int DryRun(const RunOptions& options, std::vector<std::string>& folders, PlayerCount& count,
           RefusalTeller& teller) {
  const InstalledCriticalHandler handler;
  const Outcome<std::vector<dos::DirectoryEntry>> entries = ListCurrentDirectory();
  if (!entries.ok()) return Code(Exit::CannotList);
  Outcome<DryRunOrder> order = Fail(RuntimeError::OutOfStringSpace);
  // Every name the plan looks up is in this directory: held open, it costs no lookup of
  // the directory per name.
  const dos::DirectoryHold held_open(std::vector<std::string>{""});
  // The method the run's files would move by on this volume.
  const rebuild::VolumeMethod moving = rebuild::MethodHere(options.method);
  RunOptions planned = options;
  planned.method = moving.method;
  rebuild::Placer placer;
  // The junk files the run deletes first are named, and the order is made without them.
  std::vector<dos::DirectoryEntry> listed = entries.value();
  std::optional<std::vector<std::string>> on_disk = rebuild::NamesOnDisk(placer);
  if (options.junk_files == JunkFiles::Deleted) {
    const std::vector<std::string> junk =
        JunkFilesOf(listed, options.exclude, dos::CurrentNameCase());
    for (const std::string& name : junk) {
      WriteError("kovalin: " +
                 rebuild::InFolder(options.where,
                                   "would delete " + rebuild::Printable(name) + " (left by " +
                                       std::string(JunkRowOf(name, ItemKind::File)->left_by) +
                                       ")") +
                 "\n");
    }
    const auto deleted = [&](const std::string& name) {
      return std::find(junk.begin(), junk.end(), name) != junk.end();
    };
    std::erase_if(listed, [&](const dos::DirectoryEntry& entry) {
      return entry.kind == dos::EntryKind::File && deleted(entry.name);
    });
    if (on_disk) std::erase_if(*on_disk, deleted);
  }
  std::optional<RenumberInput> renumber;
  if (options.renumber.mode != RenumberMode::Off) {
    const Expected<KeptMap, rebuild::RenumberRefusal> kept = ReadKeptMap();
    if (!kept.ok()) {
      WriteError("kovalin: the run would refuse: " +
                 rebuild::InFolder(options.where, kept.error().line) + "\n");
      return Code(Exit::Refused);
    }
    renumber = RenumberInput{kept.value().map, NameRulesHere()};
  }
  try {
    order = PlanOrder(listed, planned, dos::CurrentNameCase(), rebuild::LookUpOnDisk, on_disk,
                      renumber);
  } catch (const std::bad_alloc&) {
    // As in a run: memory exhausted is the string space exhausted.
  }
  // Where the run would look for room (a directory it does not find in order already),
  // the dry run looks too.
  if (const std::optional<Refusal> refusal = RefusalBeforeListing(options);
      refusal && !(options.progress.screen == Screen::Own && AlreadyInOrder(options))) {
    return teller.Tell(*refusal, options.where, WriteError);
  }
  if (order.ok() && !order.value().renumber_refusal.empty()) {
    WriteError("kovalin: the run would refuse: " +
               rebuild::InFolder(options.where, order.value().renumber_refusal) + "\n");
    return Code(Exit::Refused);
  }
  if (!order.ok()) {
    const Failure& failure = order.error();
    if (failure.error == RuntimeError::SubscriptOutOfRange)
      WriteError("kovalin: " + TooManyFilesLine() + "\n");
    WriteError("kovalin: the run would fail: " + std::string(Message(failure.error)) + " (" +
               std::to_string(Code(failure.error)) + ")\n");
    return ExitCodeOf(failure.error);
  }
  // The room a FAT12/16 root has for the files once written back, as the run counts it
  // (the list file the run makes comes back too).
  {
    std::vector<std::string> moving;
    std::string stays_last;
    for (std::size_t k = 0; k < order.value().moved.size(); ++k) {
      const std::string& shown = order.value().moved[k];
      const std::string name = shown.ends_with('/') ? shown.substr(0, shown.size() - 1) : shown;
      (k < order.value().in_place ? stays_last : moving.emplace_back()) = name;
    }
    moving.emplace_back(kListFileName);
    placer.StayAfter(stays_last);
    const rebuild::RoomCheck room = rebuild::CheckRoomToReturn(placer, moving);
    if (room.missing > 0) {
      WriteError("kovalin: the run would refuse: " + rebuild::NoRoomLine(room) + "\n");
      return Code(Exit::Refused);
    }
  }
  if (!order.value().renumber_note.empty())
    WriteError("kovalin: " + rebuild::InFolder(options.where, order.value().renumber_note) + "\n");
  // A renamed file is shown as its old name and its new.
  std::map<std::string, std::string> old_names;
  for (const rebuild::Renaming& renaming : order.value().renamings) {
    if (renaming.from != renaming.to) old_names.emplace(renaming.to, renaming.from);
  }
  std::string out;
  for (const std::string& name : order.value().moved) {
    const auto renamed = old_names.find(name);
    if (!options.numbers)
      out += (renamed != old_names.end() ? rebuild::Printable(renamed->second) + " -> " : "") +
             rebuild::Printable(name) + "\n";
    if (name.ends_with('/')) folders.push_back(name.substr(0, name.size() - 1));
  }
  if (options.numbers) out = NumberedLines(Counted(order.value().moved), *options.numbers, count);
  if (const int written = WriteOut(out); written != 0) return written;
  for (const dos::DirectoryEntry& entry : entries.value()) {
    if (entry.name == kHoldingDirectory) {
      WriteError(
          "kovalin: zk_temp is there: a run first brings home what an interrupted run "
          "left in it, which this order does not show\n");
    }
  }
  if (!moving.note.empty()) WarnOnce(moving.note);
  if (options.times == TimeStamps::Ordered && !order.value().moved.empty()) {
    WriteError(
        "kovalin: would set the modification times of the files above, oldest first, two "
        "seconds apart, ending at the run's time (nothing undoes it)\n");
  }
  // A directory that stands in order already is left as it is, and said so; one that
  // holds its order up to some entry moves the rest, as the run does without a word.
  if (!order.value().moved.empty() && order.value().AllInPlace()) {
    WriteError("kovalin: " +
               rebuild::InFolder(options.where, std::string(rebuild::AlreadyInOrderLine())) + "\n");
  }

  for (const std::string& note : order.value().notes) WriteError("kovalin: " + note + "\n");
  for (const std::string& note : order.value().why_kept) WriteError("kovalin: " + note + "\n");
  return Code(Exit::Done);
}

}  // namespace kovalin
