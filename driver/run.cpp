// The run on one directory: the recovery, the listing, the sort and the rebuild inside the
// run's shell, and its end as an exit code or a failure report.
#include "driver/run.h"

#include <csignal>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "core/file_table.h"
#include "core/fixed_names.h"
#include "core/ascii_case.h"
#include "driver/critical_handler.h"
#include "driver/dry_run.h"
#include "driver/exit_code.h"
#include "driver/renumbering.h"
#include "driver/stamp_times.h"
#include "driver/failure_report.h"
#include "driver/output.h"
#include "driver/preflight.h"
#include "driver/rules.h"
#include "driver/volume_check.h"
#include "driver/walk.h"
#include "filesvc/filesvc.h"
#include "listing/list_reader.h"
#include "listing/listing.h"
#include "platform/clock.h"
#include "platform/bare_listing.h"
#include "platform/console.h"
#include "platform/directories.h"
#include "platform/process.h"
#include "platform/run_lock.h"
#include "platform/run_signals.h"
#include "platform/volume.h"
#include "platform/volume_commit.h"
#include "rebuild/progress.h"
#include "rebuild/mover.h"
#include "rebuild/names.h"
#include "rebuild/notes.h"
#include "rebuild/order_check.h"
#include "rebuild/probe.h"
#include "rebuild/placement_steps.h"
#include "sort/junk.h"
#include "sort/sort.h"

namespace kovalin {
std::optional<std::size_t> AlreadyInOrder(const RunOptions& options) {
  const dos::Result<std::vector<dos::DirectoryEntry>> here = dos::ListDirectory("");
  if (!here.ok()) return std::nullopt;
  for (const dos::DirectoryEntry& entry : here.value()) {
    if (entry.name == kListFileName || EqualsIgnoringCase(entry.name, kHoldingDirectory))
      return std::nullopt;
  }
  const std::optional<std::vector<std::string>> on_disk = rebuild::NamesOnDisk();
  if (!on_disk) return std::nullopt;
  RunOptions planned = options;
  planned.method = rebuild::MethodHere(options.method).method;
  // Planned first as the listing shows the files, with no look at any: a look can only
  // keep a file in its place, so a directory out of order by the listing is out of
  // order. Where it stands in order, each file the plan asked about is looked at, and
  // one that would not move keeps its place: then the run goes on, to say why.
  std::vector<std::string> asked;
  const rebuild::LookUp as_listed = [&asked](std::string_view name) {
    asked.emplace_back(name);
    return rebuild::Found::File;
  };
  const Outcome<DryRunOrder> order =
      PlanOrder(here.value(), planned, dos::CurrentNameCase(), as_listed, on_disk);
  if (!order.ok() || !order.value().AllInPlace() || !order.value().left_in_place.empty())
    return std::nullopt;
  for (const std::string& name : asked) {
    if (rebuild::FateOf(rebuild::LookUpOnDisk(name), planned.method, ItemKind::File) !=
        rebuild::Fate::Moves)
      return std::nullopt;
  }
  return order.value().moved.size();
}

namespace {

// How many files of the directory that the listing can carry are not in the table it
// read: none unless the list file was cut short, or files came in meanwhile.
std::size_t MissedByListing(const FileTable& table) {
  const dos::Result<std::vector<dos::DirectoryEntry>> here = dos::ListDirectory("");
  if (!here.ok()) return 0;
  std::set<std::string_view> listed;
  for (int slot = 1; slot <= Slot(table.EntryCount); ++slot) listed.insert(table[slot].DiskName);
  std::size_t missed = 0;
  for (const dos::DirectoryEntry& entry : here.value()) {
    std::string line;
    if (entry.kind == dos::EntryKind::File && entry.name != kListFileName &&
        dos::AppendBareLine(line, entry.name) && listed.count(entry.name) == 0) {
      ++missed;
    }
  }
  return missed;
}

std::string ListingMissedLine(std::size_t missed) {
  return "the list file holds " + std::to_string(missed) + (missed == 1 ? " file" : " files") +
         " fewer than the directory (it could not be written in full, or files came in "
         "meanwhile); nothing was moved: run kovalin again";
}

// A refusal's stderr line, naming the directory where the run names it.
std::string RefusalLine(const RunOptions& options, std::string_view sentence) {
  return "kovalin: " + rebuild::InFolder(options.where, sentence) + "\n";
}

// --junk=delete: each junk file of the directory deleted and named; one that cannot be
// deleted (read-only, another user's in a shared folder) is named too, and goes last.
void DeleteJunkFiles(dos::Console& console, const RunOptions& options) {
  const dos::Result<std::vector<dos::DirectoryEntry>> here = dos::ListDirectory("");
  if (!here.ok()) return;
  const dos::Result<dos::Sharing> sharing = dos::GetSharing("");
  const bool shared = !sharing.ok() || sharing.value() == dos::Sharing::Shared;
  for (const std::string& name :
       JunkFilesOf(here.value(), options.exclude, dos::CurrentNameCase())) {
    const std::string shown = rebuild::Printable(name);
    const std::string left_by(JunkRowOf(name, ItemKind::File)->left_by);
    if (shared) {
      const dos::Result<dos::FileState> state = dos::GetFileState(name);
      if (!state.ok() || !state.value().owned_by_us) {
        console.WriteError(RefusalLine(
            options, shown + " is not deleted: it belongs to another user, and this folder is "
                             "shared; it goes last"));
        continue;
      }
    }
    const dos::DosError deleted = dos::Delete(name);
    console.WriteError(RefusalLine(options, deleted == dos::DosError::None
                                                ? "deleted " + shown + " (left by " + left_by + ")"
                                                : shown + " could not be deleted (DOS error " +
                                                      std::to_string(dos::Code(deleted)) +
                                                      "); it goes last"));
  }
}

Outcome<int> RunJob(dos::Console& console, const RunOptions& options) {
  // The run's table: its slots live on the heap, so a table of any size costs the
  // stack nothing, and each directory of a walk gets a fresh one.
  FileTable table;
  table.limit = options.limit;

  // The preflight (preflight.h) has found nothing to refuse. A stop asked for already:
  // nothing here is touched.
  if (dos::StopRequested()) return Code(Exit::Stopped);

  const HeldFolders held_folders =
      options.ordering.folders == FolderPlace::Stay ? HeldFolders::Leave : HeldFolders::BringHome;
  const Outcome<Recovery> recovered =
      RecoverHoldingDirectory(console, held_folders, options.where, RenamedHomeHere(options));
  KOVALIN_TRY(recovered);
  // Files stay in zk_temp for want of room: the run cannot even make its list file.
  if (recovered.value() == Recovery::HeldForWantOfRoom) return Code(Exit::FilesHeld);
  if (options.junk_files == JunkFiles::Deleted) DeleteJunkFiles(console, options);
  // Under kovalin's own options a directory with nothing to order stays as it is: no
  // list file, no holding directory is made in it.
  if (options.progress.screen == Screen::Own && NothingToOrder(options)) return Code(Exit::Done);
  // Nor is a directory whose entries already stand in order: not a byte is written.
  if (options.progress.screen == Screen::Own && options.times == TimeStamps::Kept &&
      options.renumber.mode == RenumberMode::Off) {
    if (const std::optional<std::size_t> in_order = AlreadyInOrder(options)) {
      if (options.progress.display != Display::Quiet)
        console.WriteError(RefusalLine(options, rebuild::AlreadyInOrderLine()));
      if (options.tally) {
        options.tally->ordered += static_cast<int>(*in_order);
        ++options.tally->folders;
      }
      return Code(Exit::Done);
    }
  }
  // What the run makes before anything moves must have room: nothing is made otherwise.
  if (const std::optional<Refusal> refusal = RefusalBeforeListing(options)) {
    WriteError(RefusalLine(options, refusal->sentence));
    return Code(*refusal);
  }

  // --number: the renamings and where the old names are kept.
  struct RenumberRun {
    KeptMap kept;
    RenumberJob job;
  };
  std::optional<RenumberRun> renumbering;

  const Outcome<Counter> count = ReadFileList(console, table);
  // Stopped while the listing ran (the run, or its DIR, got the signal): nothing has
  // moved, so the list file goes and the run ends there.
  if (dos::StopRequested()) {
    DropListFile();
    // In a walk the walk's last line tells the stop.
    if (options.heading.empty())
      WriteError("kovalin: " + StoppedLine(StopPoint::BeforeMoving) + "\n");
    return Code(Exit::Stopped);
  }
  // More names than the table holds: nothing has moved, so the list file goes and the
  // user hears what stopped the run. Other listing failures leave the disk as it is.
  if (!count.ok() && count.error().error == RuntimeError::SubscriptOutOfRange) {
    DropListFile();
    WriteError(RefusalLine(options, TooManyFilesLine()));
  }
  KOVALIN_TRY(count);
  table.EntryCount = count.value();
  // A list that lost names (DIR could not write it in full: the volume filled after the
  // preflight, a write failed) would order part of the directory and call it done.
  if (const std::size_t missed = MissedByListing(table); missed > 0) {
    DropListFile();
    WriteError(RefusalLine(options, ListingMissedLine(missed)));
    return Code(Exit::Refused);
  }

  if (options.limit == TableLimit::Original) {
    (void)SortFileList(table, table.EntryCount);
  } else {
    const dos::Result<std::vector<dos::DirectoryEntry>> here = dos::ListDirectory("");
    if (!here.ok()) {
      return FailSaying(
          RuntimeError::DeviceIoError,
          {rebuild::InFolder(options.where, "cannot list the directory (DOS error " +
                                                std::to_string(dos::Code(here.error())) +
                                                "); nothing was moved")});
    }
    std::vector<std::string> notes;
    if (const Status arranged =
            ArrangeTable(table, options, here.value(), dos::CurrentNameCase(), notes);
        !arranged.ok()) {
      return FailSaying(
          RuntimeError::IllegalFunctionCall,
          {rebuild::InFolder(options.where, arranged.error().cause + "; nothing was moved")});
    }
    rebuild::Notes said;
    for (std::string& note : notes) said.Add(std::move(note));
    said.Flush(console);
    if (options.renumber.mode != RenumberMode::Off) {
      // Decided and kept outside the volume before anything moves.
      Expected<KeptMap, rebuild::RenumberRefusal> kept = ReadKeptMap();
      Expected<RenumberJob, rebuild::RenumberRefusal> job =
          kept.ok() ? DecideRenumbering(table, options.renumber, here.value(), kept.value().map,
                                        NameRulesHere())
                    : Expected<RenumberJob, rebuild::RenumberRefusal>(kept.error());
      const auto kept_now = job.ok()
                                ? KeepMap(kept.value().path, job.value().map)
                                : Expected<std::monostate, rebuild::RenumberRefusal>(job.error());
      if (!kept_now.ok()) {
        DropListFile();
        WriteError(RefusalLine(options, kept_now.error().line));
        return Code(Exit::Refused);
      }
      if (!job.value().note.empty()) WriteError(RefusalLine(options, job.value().note));
      renumbering = RenumberRun{std::move(kept).value(), std::move(job).value()};
    }
  }

  // A walk's one status row names the folder itself: no heading pushes it down.
  if (!options.heading.empty() && options.progress.display != Display::Quiet &&
      options.status_run == nullptr) {
    console.Print(options.heading + "\n");
  }
  // Files whose names the listing cannot carry never reach the table: they keep their
  // place, and the run says so.
  std::vector<std::string> unlistable;
  if (const auto here = dos::ListDirectory(""); here.ok()) {
    for (const dos::DirectoryEntry& entry : here.value()) {
      std::string line;
      if (entry.kind == dos::EntryKind::File && !dos::AppendBareLine(line, entry.name)) {
        unlistable.push_back(rebuild::UnlistableNote(entry.name));
      }
    }
  }
  const rebuild::VolumeMethod moving = rebuild::MethodHere(options.method);
  if (!moving.note.empty()) rebuild::WarnOnce(console, moving.note);
  RebuildCounts counts;
  const Outcome<RebuildResult> rebuilt = RebuildDirectory(
      console, table, table.EntryCount, moving.method, options.progress, &counts, options.where,
      renumbering ? NewNamesOf(renumbering->job.renamings) : std::map<std::string, std::string>{},
      options.status_run);
  if (renumbering) {
    if (const auto settled = SettleRenumbering(renumbering->kept, renumbering->job, rebuilt);
        !settled.ok()) {
      WriteError(RefusalLine(options, settled.error().line));
      return Code(Exit::FilesHeld);
    }
  }
  if (options.tally) {
    options.tally->ordered += counts.ordered;
    options.tally->kept += counts.kept;
    ++options.tally->folders;
    if (rebuilt.ok() && rebuilt.value() == RebuildResult::OrderNotMade) ++options.tally->unordered;
    if (rebuilt.ok() && rebuilt.value() == RebuildResult::OrderUnverified)
      ++options.tally->unverified;
    if (rebuilt.ok() && rebuilt.value() != RebuildResult::Refused &&
        rebuilt.value() != RebuildResult::StoppedBeforeMoving)
      ++options.tally->changed;
  }
  if (rebuilt.ok() && rebuilt.value() == RebuildResult::StoppedBeforeMoving &&
      options.heading.empty()) {
    WriteError("kovalin: " + StoppedLine(StopPoint::BeforeMoving) + "\n");
  }
  KOVALIN_TRY(rebuilt);
  // --stamp-times: once every file is home, the times follow the order.
  bool stamped_all = true;
  if (options.times == TimeStamps::Ordered &&
      rebuilt.value() != RebuildResult::FilesLeftInHoldingDirectory &&
      rebuilt.value() != RebuildResult::Refused &&
      rebuilt.value() != RebuildResult::StoppedBeforeMoving) {
    std::vector<std::string> files;
    for (int k = 1; k <= Slot(table.EntryCount); ++k) {
      if (table[k].Kind == ItemKind::File && TableName(table, k) != kListFileName)
        files.push_back(TableName(table, k));
    }
    rebuild::Notes stamped;
    for (std::string& line : StampTimes(files)) stamped.Add(std::move(line));
    stamped_all = stamped.empty();
    stamped.Flush(console);
  }
  int code = ExitCode(rebuilt.value());
  // A file whose time could not be set is out of the order the times tell.
  if (!stamped_all && code == Code(Exit::Done)) code = Code(Exit::NotInTableOrder);
  if (unlistable.empty()) return code;
  rebuild::Notes notes;
  for (std::string& note : unlistable) notes.Add(std::move(note));
  notes.Flush(console);
  return code == Code(Exit::Done) ? Code(Exit::NotInTableOrder) : code;
}

// A refusal that ends with the failure report, as the DOS utility ended where it could
// not use the list file or the holding directory: the line, then the report.
Failure RefuseWithReport(const RunOptions& options, const Refusal& refusal) {
  return FailSaying(std::get<RuntimeError>(refusal.end),
                    {rebuild::InFolder(options.where, refusal.sentence)});
}

// The display's faults are the display's: a closed pipe or a full disk behind the
// output never stopped the run, and are told once, at the end.
int ReportLostOutput(int code) {
  const dos::LostOutput lost = dos::CheckStandardStreams();
  if (!lost.output && !lost.errors) return code;
  WriteError(std::string("kovalin: write error: ") +
             (lost.output ? "the display" : "the messages") +
             " could not be written in full; the run itself went on to its end\n");
  return code == Code(Exit::Done) ? Code(Exit::OutputFailed) : code;
}

// One run per directory, from before its first look at it to its end: another run there
// would take this one's files for an interrupted run's. Empty when another run holds
// it, and then said in one line that names the directory (`where`).
std::optional<dos::RunLock> LockForRun(const std::string& where,
                                       const std::function<void(std::string_view)>& say) {
  dos::RunLock lock;
  if (lock.state() != dos::RunLock::State::Busy) return lock;
  say("kovalin: another run of kovalin is ordering " + where + "; nothing was done there\n");
  return std::nullopt;
}

// The run's outer shell, one for every run: the signals, then the console, the
// Ctrl-Break state and the critical-error handler, taken over for `steps` and put back
// after them, in that order; what the display lost is told at the end.
// Ctrl-C stops a run of kovalin's own options safely (see run_signals.h), and is
// ignored by the run without options, as by the DOS utility.
int InRunShell(Screen screen, const std::function<int(dos::Console&)>& steps) {
  const dos::RunSignals signals(screen == Screen::Original ? dos::BreakAnswer::Ignored
                                                           : dos::BreakAnswer::Stops);
  int code = Code(Exit::Done);
  {
    dos::Console console;
    const InstalledCriticalHandler handler;
    code = steps(console);
  }
  return ReportLostOutput(code);
}

}  // namespace

VersionCheck CheckVersion(dos::Version version) {
  if (version.major < 2) return VersionCheck::EndSilently;
  if (version.major == 2 && version.minor < 10) return VersionCheck::TooOld;
  return VersionCheck::Proceed;
}

void ReportFailure(dos::Console& console, const Failure& failure) {
  // What the failing step had to say stands above the report.
  rebuild::Notes told;
  for (const std::string& line : failure.told) told.Add(line);
  told.Flush(console);
  console.Print(FailureReportText(failure));
  // Open files are closed by their owners on the way up, before the report is printed.
  if (!dos::IsRedirected(dos::Stream::Input) && !dos::IsRedirected(dos::Stream::Output)) {
    console.Print("\nHit any key to return to system");
    console.WaitForKey();
    console.Print("\n");
  }
  // The cause in the system's words comes after the report and its prompt, which stand
  // on the screen as they always have.
  if (!failure.cause.empty()) console.WriteError("kovalin: " + failure.cause + "\n");
}

int ExitCode(RebuildResult result) {
  switch (result) {
    case RebuildResult::Complete: return Code(Exit::Done);
    case RebuildResult::FilesLeftInHoldingDirectory: return Code(Exit::FilesHeld);
    case RebuildResult::Refused: return Code(Exit::Refused);
    case RebuildResult::ChangesNotCommitted: return Code(RuntimeError::DeviceIoError);
    case RebuildResult::FilesKeptTheirPlace:
    case RebuildResult::OrderNotMade: return Code(Exit::NotInTableOrder);
    case RebuildResult::OrderUnverified: return Code(Exit::OrderUnverified);
    case RebuildResult::StoppedBeforeMoving: return Code(Exit::Stopped);
  }
  return Code(Exit::FilesHeld);
}

int RunSteps(dos::Console& console, dos::Version version, const RunOptions& options,
             const Refusal* reported) {
  switch (CheckVersion(version)) {
    case VersionCheck::EndSilently: return Code(Exit::Done);
    case VersionCheck::TooOld:
      console.Print("\nRequires DOS 2.10 or later\n");
      return Code(Exit::Done);
    case VersionCheck::Proceed: break;
  }
  const dos::HostRefusal unwritable_at_start = dos::CheckCurrentDirectoryWritable();
  Outcome<int> outcome = Fail(RuntimeError::OutOfStringSpace);
  try {
    outcome = reported != nullptr ? RefuseWithReport(options, *reported) : RunJob(console, options);
  } catch (const std::bad_alloc&) {
    // Memory ran out in a step that does not map it itself: the string space is gone.
  }
  // Whatever the run reached is on the medium before its last line is shown: a user
  // may pull the stick as soon as the prompt comes back.
  const dos::DosError committed = dos::CommitVolume();
  if (outcome.ok()) {
    if (committed == dos::DosError::None) return outcome.value();
    console.WriteError("kovalin: the changes could not be written to the disk (DOS error " +
                       std::to_string(dos::Code(committed)) + "); do not remove the medium\n");
    return outcome.value() != 0 ? outcome.value() : Code(RuntimeError::DeviceIoError);
  }
  Failure failure = outcome.error();
  // A driver that finds its volume damaged makes it read-only under the run's feet;
  // the report alone would blame the list file.
  if (failure.cause.empty() && !unwritable_at_start.refused() &&
      dos::CheckCurrentDirectoryWritable().error == dos::DosError::WriteProtect) {
    failure.cause =
        "the volume was made read-only during the run (its driver does that "
        "when it finds the file system damaged)";
  }
  // A directory that could not be written from the start: the reason in the host's words.
  if (failure.cause.empty() && unwritable_at_start.refused()) {
    failure.cause =
        "cannot write in '" + dos::CurrentDirectoryName() + "': " + unwritable_at_start.reason;
  }
  ReportFailure(console, failure);
  // A failed run does not report success.
  return ExitCodeOf(outcome.error().error);
}

int RunProgram(dos::Version version, MoveMethod method) {
  const std::optional<dos::RunLock> lock = LockForRun("this directory", WriteError);
  if (!lock) return Code(Exit::Busy);
  RunOptions options;
  options.method = method;
  // The DOS program's own steps: a file system's own order is the walk's to judge.
  const std::optional<Refusal> refusal =
      RefusalBeforeRecovery(options, OwnOrderVolumes::RunAnyway, "");
  if (refusal && !EndsWithReport(*refusal)) {
    RefusalTeller teller("");
    return teller.Tell(*refusal, "", WriteError);
  }
  return InRunShell(Screen::Original, [&](dos::Console& console) {
    return RunSteps(console, version, options, refusal ? &*refusal : nullptr);
  });
}

std::string SummaryLine(const RunTally& tally) {
  const auto counted = [](int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  if (tally.folders == 0) return "nothing to order";
  // Where a folder does not list its files in name order, they were moved, not ordered.
  std::string line = (tally.unordered > 0 ? "moved " : "ordered ") +
                     counted(tally.ordered, "file", "files") + " in " +
                     counted(tally.folders, "folder", "folders");
  if (tally.elapsed >= 0) line += " in " + rebuild::TakenText(tally.elapsed);
  if (tally.unordered > 0) {
    line += "; " + counted(tally.unordered, "folder does", "folders do") +
            " not list them in name order, see above";
  }
  if (tally.unverified > 0) {
    line += "; the order of " + counted(tally.unverified, "folder", "folders") +
            " could not be checked, see above";
  }
  if (tally.kept > 0) {
    line += "; " + std::to_string(tally.kept) +
            (tally.kept == 1 ? " kept its place" : " kept their place") + ", see above";
  }
  return line;
}

WalkStop WalkStopEnd(const std::vector<FolderEnd>& ends, std::string_view cause) {
  std::vector<std::string> finished;
  bool changed = false;
  for (const FolderEnd& end : ends) {
    changed = changed || end.changed;
    if (end.code == Code(Exit::Done) || end.code == Code(Exit::NotInTableOrder) ||
        end.code == Code(Exit::OrderUnverified)) {
      finished.push_back(end.path);
    }
  }
  std::string line = "the walk was stopped (" + std::string(cause) + "): ";
  if (finished.empty()) {
    line += "no folder was finished";
  } else {
    constexpr std::size_t kNamedAtMost = 5;
    line += std::to_string(finished.size()) +
            (finished.size() == 1 ? " folder was finished (" : " folders were finished (");
    for (std::size_t k = 0; k < finished.size() && k < kNamedAtMost; ++k)
      line += (k > 0 ? ", " : "") + finished[k];
    if (finished.size() > kNamedAtMost)
      line += " and " + std::to_string(finished.size() - kNamedAtMost) + " more";
    line += ")";
  }
  const FolderEnd* last = ends.empty() ? nullptr : &ends.back();
  bool held = false;
  if (last != nullptr && last->code == Code(Exit::Stopped)) {
    line += "; it stopped in " + last->path + " before it moved anything there";
  } else if (last != nullptr && last->code == Code(Exit::FilesHeld)) {
    held = true;
    line += "; it stopped in " + last->path + " with files held in its zk_temp";
  } else {
    line += "; it stopped between folders";
  }
  line += held ? ", and the folders after it were not entered: run kovalin again to bring the "
                 "held files home and finish"
               : ", and the folders after it were not entered: run kovalin again to finish";
  if (!changed && !held) line += " (nothing was changed)";
  return {line, changed || held ? Code(Exit::FilesHeld) : Code(Exit::Stopped)};
}

int RunWalk(const CommandLine& line, const RunOptions& options) {
  const std::string top = line.directory.value_or(".");
  const bool recursive = line.walk == Walk::Recursive;
  const bool summed = options.progress.screen == Screen::Own;
  bool fallback_told = false;
  const auto options_in = [&](const std::string& path) {
    RunOptions here = OptionsInFolder(options, FolderBelowTop(path, top), dos::CurrentNameCase());
    here.where = RefusalWhere(line, options.progress.screen, path);
    if (const std::optional<std::string> fallback = FolderFallbackHere(here); fallback) {
      if (!std::exchange(fallback_told, true)) WriteError("kovalin: " + *fallback + "\n");
    }
    return here;
  };
  // The directory named is locked and judged before the console is taken over, as
  // always; each folder below it when the walk reaches it.
  std::optional<dos::RunLock> top_lock = LockForRun(Shown(top), WriteError);
  if (!top_lock) return Code(Exit::Busy);
  const std::optional<Refusal> top_refusal =
      RefusalBeforeRecovery(options_in(top), line.own_order, NamedDirectory(line, top));
  RefusalTeller teller("");
  if (top_refusal && !EndsWithReport(*top_refusal) &&
      (!recursive || top_refusal->reach == Reach::WholeWalk)) {
    const int code = teller.Tell(*top_refusal, options_in(top).where, WriteError);
    teller.Finish(WriteError);
    return code;
  }
  RunTally tally;
  const std::int64_t started = dos::MonotonicMilliseconds();
  std::vector<FolderEnd> ends;  // each folder the walk ran in, as it ended
  return InRunShell(options.progress.screen, [&](dos::Console& console) {
    const dos::Version version = dos::GetVersion();
    const auto say = [&](std::string_view text) { console.WriteError(text); };
    // On a terminal a walk keeps one status row for the whole run; a log gets each
    // folder's lines.
    rebuild::ProgressRun walk_run;
    walk_run.span = rebuild::RunSpan::Walk;
    const bool one_row = recursive && options.progress.display == Display::StatusLine &&
                         console.mode() == dos::OutputMode::Screen;
    const int worst = WalkFrom(
        top, line,
        [&](const std::string& path, std::vector<std::string>&) {
          RunOptions here_options = options_in(path);
          std::optional<dos::RunLock> lock;
          if (path != top) {
            lock = LockForRun(Shown(path), say);
            if (!lock) return Code(Exit::Busy);
          }
          const std::optional<Refusal> refusal =
              path == top
                  ? top_refusal
                  : RefusalBeforeRecovery(here_options, line.own_order, NamedDirectory(line, path));
          if (refusal && !EndsWithReport(*refusal))
            return teller.Tell(*refusal, here_options.where, say);
          const std::size_t notes_before = rebuild::NotesWritten();
          if (summed) here_options.tally = &tally;
          // Each directory's counters stand under a line that names it, as --dry-run's parts do.
          if (recursive) here_options.heading = Shown(path) + ":";
          if (one_row) {
            here_options.status_run = &walk_run;
            walk_run.folder = Shown(path);
          }
          const int changed_before = tally.changed;
          const int code = RunSteps(console, version, here_options, refusal ? &*refusal : nullptr);
          ends.push_back({Shown(path), code,
                          summed ? tally.changed > changed_before : code != Code(Exit::Stopped)});
          if (code == Code(Exit::Stopped) || code == Code(Exit::FilesHeld)) {
            // The walk's own last line tells a stop.
            if (dos::StopRequested()) return code;
          }
          if (!recursive || (code == Code(Exit::Done) && rebuild::NotesWritten() == notes_before))
            return code;
          // One line per directory that had something to say.
          rebuild::Notes summary;
          summary.Add(Shown(path) + ": " +
                      (code == Code(Exit::Done) ? std::string("ordered, with the notes above")
                       : code == Code(Exit::FilesHeld)
                           ? std::string("files were left in its holding directory zk_temp")
                           : "the run ended with exit code " + std::to_string(code)));
          summary.Flush(console);
          return code;
        },
        say);
    if (one_row) rebuild::EndStatusRun(console, walk_run);
    teller.Finish(say);
    // A stopped walk says in one line what it finished, where it stopped and what is held.
    if (recursive && dos::StopRequested() &&
        (worst == Code(Exit::Done) || worst == Code(Exit::FilesHeld) ||
         worst == Code(Exit::NotInTableOrder) || worst == Code(Exit::OrderUnverified) ||
         worst == Code(Exit::Stopped))) {
      const WalkStop stop = WalkStopEnd(ends, dos::StopSignal() == SIGINT ? "Ctrl-C" : "SIGTERM");
      console.WriteError("kovalin: " + stop.line + "\n");
      return stop.code;
    }
    // One line at the end says what the run made, where it made its order.
    if (summed && options.progress.display != Display::Quiet &&
        (worst == Code(Exit::Done) || worst == Code(Exit::NotInTableOrder) ||
         worst == Code(Exit::OrderUnverified))) {
      tally.elapsed = dos::MonotonicMilliseconds() - started;
      // It ends a log as the display's own lines do: after the counters a DOS line,
      // after --progress's lines a plain one.
      if (console.mode() == dos::OutputMode::Redirected &&
          options.progress.display == Display::StatusLine) {
        (void)dos::WriteStandardOutput(SummaryLine(tally) + "\n");
      } else {
        console.Print(SummaryLine(tally) + "\n");
      }
    }
    return worst;
  });
}

}  // namespace kovalin
