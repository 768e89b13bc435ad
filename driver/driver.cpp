#include "driver/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <random>
#include <set>

#include "driver/command_line.h"
#include "driver/critical_handler.h"
#include "driver/failure_report.h"
#include "driver/volume_check.h"
#include "filesvc/filesvc.h"
#include "core/file_table.h"
#include "listing/list_reader.h"
#include "listing/listing.h"
#include "rebuild/names.h"
#include "rebuild/placement_steps.h"
#include "rebuild/notes.h"
#include "rebuild/plan.h"
#include "rebuild/holding.h"
#include "rebuild/probe.h"
#include "rebuild/msdos_check.h"
#include "platform/bare_listing.h"
#include "platform/console.h"
#include "platform/directories.h"
#include "platform/process.h"
#include "platform/run_lock.h"
#include "platform/run_signals.h"
#include "platform/volume_commit.h"
#include "platform/volume.h"
#include "sort/collation.h"
#include "sort/playlist.h"
#include "sort/sort.h"

namespace kovalin {
namespace {

void WriteError(std::string_view text);

// The one line that says why a directory of more than 1000 files is not ordered.
std::string TooManyFilesLine() {
  std::size_t files = 0;
  if (const auto listed = dos::ListDirectory(""); listed.ok()) {
    for (const dos::DirectoryEntry& entry : listed.value()) {
      if (entry.kind == dos::EntryKind::File && entry.name != kListFileName) ++files;
    }
  }
  return "kovalin: the directory holds " + std::to_string(files) + " files, more than the " +
         std::to_string(kTableCapacity - 1) + " that the run without options orders (its table of " +
         std::to_string(kTableCapacity) + " names includes the list file); nothing was moved. --move "
         "and kovalin's other options take any number.";
}

Outcome<int> RunJob(dos::Console& console, const RunOptions& options, OrderPromise promise) {
  // The table lives for the whole run, as static storage; a walk orders one directory
  // after another with it.
  static FileTable table;
  table = FileTable{};
  table.limit = options.limit;

  // Nothing may move, the recovery's files included, on a volume whose long names the
  // driver cannot see.
  if (const std::optional<std::string> refusal = rebuild::VolumeRefusalHere()) {
    WriteError("kovalin: " + *refusal + "\n");
    return kExitRefused;
  }
  const Status checked = CheckLeftovers(console);
  if (!checked.ok()) return checked.failure();

  const HeldFolders held_folders =
      options.ordering.folders == FolderPlace::Stay ? HeldFolders::Leave : HeldFolders::BringHome;
  const Outcome<Recovery> recovered = RecoverHoldingDirectory(console, held_folders);
  if (!recovered.ok()) return recovered.failure();
  // Files stay in zk_temp for want of room: the run cannot even make its list file.
  if (recovered.value() == Recovery::HeldForWantOfRoom) return 1;

  const Outcome<Counter> count = ReadFileList(console, table);
  // More names than the table holds: nothing has moved, so the list file goes and the
  // user hears what stopped the run. Other listing failures leave the disk as it is.
  if (!count.ok() && count.failure().error == RuntimeError::SubscriptOutOfRange) {
    ErrorCode ignored = 0;
    FileDelete(std::string(kListFileName), ignored);
    WriteError(TooManyFilesLine() + "\n");
  }
  if (!count.ok()) return count.failure();
  table.EntryCount = count.value();

  if (options.limit == TableLimit::Original) {
    (void)SortFileList(table, table.EntryCount);
  } else {
    const dos::Result<std::vector<dos::DirectoryEntry>> here = dos::ListDirectory("");
    std::string error;
    if (!here.ok()) {
      console.WriteError("kovalin: cannot list the directory (DOS error " +
                         std::to_string(dos::Code(here.error())) + "); nothing was moved\n");
      return Fail(RuntimeError::DeviceIoError);
    }
    std::vector<std::string> notes;
    if (!ArrangeTable(table, options, here.value(), dos::CurrentNameCase(), notes, error)) {
      console.WriteError("kovalin: " + error + "; nothing was moved\n");
      return Fail(RuntimeError::IllegalFunctionCall);
    }
    rebuild::Notes said;
    for (std::string& note : notes) said.Add(std::move(note));
    said.Flush(console);
  }

  const Outcome<RebuildResult> rebuilt =
      RebuildDirectory(console, table, table.EntryCount, options.method, options.progress);
  if (!rebuilt.ok()) return rebuilt.failure();
  return ExitCode(rebuilt.value(), promise);
}

void WriteError(std::string_view text) { (void)dos::WriteStandardError(text); }

// The output of an option that prints: a write error ends it with a message and its own
// exit code, as the usual tools do.
int WriteOut(std::string_view text, int exit_code) {
  const dos::HostRefusal refused = dos::WriteStandardOutput(text);
  if (!refused.refused()) return exit_code;
  WriteError("kovalin: write error: " + refused.reason + "\n");
  return kExitOutputFailed;
}

// Before a run: a file system that decides the order itself is left alone, and a
// directory that cannot be written is named with the host's reason before the run
// fails as it always has.
enum class RunGate { Proceed, ProceedOnOwnOrder, Refused };
RunGate CheckBeforeRun(const CommandLine& line, const std::string& where,
                       const std::function<void(std::string_view)>& say) {
  const dos::VolumeAnswer volume = dos::ExamineCurrentDirectory();
  if (volume.error == dos::DosError::None &&
      JudgeVolume(volume.facts) == OrderKeeping::OwnOrder &&
      line.own_order == OwnOrderVolumes::Refuse) {
    say("kovalin: " + OwnOrderSentence(volume.facts) + "\n");
    return RunGate::Refused;
  }
  const bool own_order = volume.error == dos::DosError::None && JudgeVolume(volume.facts) == OrderKeeping::OwnOrder;
  if (const dos::HostRefusal refused = dos::CheckCurrentDirectoryWritable(); refused.refused()) {
    say("kovalin: cannot write in '" + where + "': " + refused.reason + "\n");
  }
  return own_order ? RunGate::ProceedOnOwnOrder : RunGate::Proceed;
}

Outcome<std::vector<dos::DirectoryEntry>> ListCurrentDirectory() {
  const dos::Result<std::vector<dos::DirectoryEntry>> listed = dos::ListDirectory("");
  if (!listed.ok()) {
    WriteError("kovalin: cannot list the directory (DOS error " +
               std::to_string(dos::Code(listed.error())) + ")\n");
    return Fail(RuntimeError::DeviceIoError);
  }
  return listed.value();
}

int ListFiles(const RunOptions& options) {
  const InstalledCriticalHandler handler;
  const Outcome<std::vector<dos::DirectoryEntry>> entries = ListCurrentDirectory();
  if (!entries.ok()) return 1;
  const bool folders = options.ordering.folders != FolderPlace::Stay;
  std::string out;
  for (const dos::DirectoryEntry& entry : entries.value()) {
    if (entry.kind == dos::EntryKind::File) out += rebuild::Printable(entry.name) + "\n";
    if (folders && entry.kind == dos::EntryKind::Directory) out += rebuild::Printable(entry.name) + "/\n";
  }
  return WriteOut(out, 0);
}

int DryRun(const RunOptions& options, std::vector<std::string>& folders) {
  const InstalledCriticalHandler handler;
  const Outcome<std::vector<dos::DirectoryEntry>> entries = ListCurrentDirectory();
  if (!entries.ok()) return 1;
  Outcome<DryRunOrder> order = Fail(RuntimeError::OutOfStringSpace);
  // Every name the plan looks up is in this directory: held open, it costs no lookup of
  // the directory per name.
  const dos::DirectoryHold held_open(std::vector<std::string>{""});
  try {
    order = PlanOrder(entries.value(), options, dos::CurrentNameCase(), rebuild::LookUpOnDisk);
  } catch (const std::bad_alloc&) {
    // As in a run: memory exhausted is the string space exhausted.
  }
  if (!order.ok()) {
    const Failure& failure = order.failure();
    if (failure.error == RuntimeError::SubscriptOutOfRange) WriteError(TooManyFilesLine() + "\n");
    WriteError("kovalin: the run would fail: " + std::string(Message(failure.error)) + " (" +
               std::to_string(Code(failure.error)) + ")\n");
    return Code(failure.error);
  }
  if (const std::optional<std::string> refusal = rebuild::VolumeRefusalHere()) {
    WriteError("kovalin: the run would refuse: " + *refusal + "\n");
    return kExitRefused;
  }
  switch (rebuild::ProbeHoldingDirectory()) {
    case rebuild::HoldingState::NotADirectory:
      WriteError("kovalin: the run would refuse: zk_temp exists and is not a directory; nothing would move\n");
      return Code(RuntimeError::PathFileAccessError);
    case rebuild::HoldingState::OnAnotherVolume:
      WriteError("kovalin: the run would refuse: " + rebuild::AnotherVolumeNote() + "\n");
      return Code(RuntimeError::PathFileAccessError);
    default:
      break;
  }
  // The room a FAT12/16 root has for the files once written back, as the run counts it
  // (the list file the run makes comes back too).
  {
    std::vector<std::string> moving;
    for (const std::string& name : order.value().moved) {
      moving.push_back(name.ends_with('/') ? name.substr(0, name.size() - 1) : name);
    }
    moving.emplace_back(kListFileName);
    const rebuild::RoomCheck room = rebuild::Placer().CheckRoom(
        moving, rebuild::ProbeHoldingDirectory() != rebuild::HoldingState::DirectoryWithEntries);
    if (room.missing > 0) {
      WriteError("kovalin: the run would refuse: " + rebuild::NoRoomLine(room) + "\n");
      return kExitRefused;
    }
  }
  std::string out;
  for (const std::string& name : order.value().moved) {
    out += rebuild::Printable(name) + "\n";
    if (name.ends_with('/')) folders.push_back(name.substr(0, name.size() - 1));
  }
  if (const int written = WriteOut(out, 0); written != 0) return written;
  for (const dos::DirectoryEntry& entry : entries.value()) {
    if (entry.name == kHoldingDirectory) {
      WriteError("kovalin: zk_temp is there: a run first brings home what an interrupted run "
                 "left in it, which this order does not show\n");
    }
  }
  for (const std::string& note : order.value().notes) WriteError("kovalin: " + note + "\n");
  for (const std::string& note : order.value().why_kept) WriteError("kovalin: " + note + "\n");
  return 0;
}

// The line that opens a directory's part of the output of a walk.
std::string Shown(const std::string& path) { return rebuild::Printable(path); }

// What a walk does in one directory: returns its exit code, and may name the folders in
// the order the directory will hold them (a dry run, which changes nothing); otherwise
// the walk takes them as the directory lists them after the action.
using DirectoryAction = std::function<int(const std::string& path, std::vector<std::string>& folders)>;

// Runs `action` in the current directory and, with --recursive, in every folder below
// it, depth first, each folder after the directory that holds it has been ordered.
// Returns the highest exit code of all.
// `say` writes a line to stderr, through the console while a run holds it.
int WalkFrom(const std::string& path, const CommandLine& line, const DirectoryAction& action,
             const std::function<void(std::string_view)>& say) {
  std::vector<std::string> folders;
  int worst = action(path, folders);
  if (line.walk != Walk::Recursive) return worst;
  const dos::Result<std::vector<dos::DirectoryEntry>> listed = dos::ListDirectory("");
  const dos::Result<dos::HeldDirectory> held = dos::HeldDirectory::HoldCurrent();
  if (!listed.ok() || !held.ok()) {
    say("kovalin: " + Shown(path) + ": its folders cannot be listed; they are not ordered\n");
    return std::max(worst, 2);
  }
  for (const std::string& folder : FoldersOf(listed.value())) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  const dos::NameCase name_case = dos::CurrentNameCase();
  for (const std::string& folder : folders) {
    // An excluded folder keeps its entry and is not entered either.
    if (Excluded(line.exclude, folder, name_case)) continue;
    const std::string below = path == "." ? folder : path + "/" + folder;
    const dos::DosError entered = dos::EnterSubdirectory(folder);
    if (entered == dos::DosError::NotSameDevice) {
      say("kovalin: " + Shown(below) + ": another file system is mounted there; it is not entered\n");
      continue;
    }
    if (entered != dos::DosError::None) {
      say("kovalin: " + Shown(below) + ": cannot be entered (DOS error " +
                 std::to_string(dos::Code(entered)) + "); it is not ordered\n");
      worst = std::max(worst, 2);
      continue;
    }
    worst = std::max(worst, WalkFrom(below, line, action, say));
    if (held.value().Return() != dos::DosError::None) {
      say("kovalin: cannot return to " + Shown(path) + "; the walk stops here\n");
      return std::max(worst, 2);
    }
  }
  return worst;
}

RunOptions OptionsOf(const CommandLine& line) {
  RunOptions options;
  options.method = line.method;
  options.ordering = line.ordering;
  options.exclude = line.exclude;
  options.last = line.last;
  options.limit = line.limit;
  options.progress = line.progress;
  return options;
}

// The collation is opened once before anything is touched, so that a locale ICU cannot
// serve stops the run at the start.
bool CollationAvailable(const Ordering& ordering) {
  std::optional<Collator> collator;
  std::string error;
  if (OpenRunCollator(ordering.key, collator, error)) return true;
  WriteError("kovalin: " + error + "\n");
  return false;
}

// The playlist's bytes are read before the directory is entered, as its name is the
// user's, relative to where kovalin started. Its entries that lie outside what the run
// orders are told here, once. Empty with a message written when it cannot be read.
constexpr std::size_t kPlaylistLimit = 16 * 1024 * 1024;
std::optional<PlaylistPaths> ReadPlaylist(const std::string& name) {
  const dos::HostFile file = dos::ReadHostFile(name, kPlaylistLimit);
  if (file.refusal.refused()) {
    WriteError("kovalin: cannot read the playlist '" + name + "': " + file.refusal.reason + "\n");
    return std::nullopt;
  }
  const Playlist parsed = ParsePlaylist(file.bytes);
  PlaylistPaths playlist;
  for (const std::string& path : parsed.paths) playlist.paths.push_back(AbsolutePath(file.folder, path));
  for (const std::string& entry : parsed.ignored) {
    WriteError("kovalin: " + rebuild::Printable(entry) + " in the playlist names no local file; it is left out\n");
  }
  return playlist;
}

// The entries no directory of the run holds, said once at the start.
void TellPlaylistOutside(const PlaylistPaths& playlist, Walk walk) {
  const std::string top = dos::CurrentDirectoryName();
  const NameMatch match = MatchOf(dos::CurrentNameCase());
  for (const std::string& path : playlist.paths) {
    if (Within(path, top, walk == Walk::Recursive ? Depth::Below : Depth::Here, match)) continue;
    WriteError("kovalin: " + rebuild::Printable(path) + " is in the playlist but outside " +
               (walk == Walk::Recursive ? "the folders ordered" : "the folder ordered") + "; it is left out\n");
  }
}

}  // namespace

VersionCheck CheckVersion(dos::Version version) {
  if (version.major < 2) return VersionCheck::EndSilently;
  if (version.major == 2 && version.minor < 10) return VersionCheck::TooOld;
  return VersionCheck::Proceed;
}

void ReportFailure(dos::Console& console, const Failure& failure) {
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

int ExitCode(RebuildResult result, OrderPromise promise) {
  switch (result) {
    case RebuildResult::Complete: return 0;
    case RebuildResult::FilesLeftInHoldingDirectory: return 1;
    case RebuildResult::Refused: return kExitRefused;
    case RebuildResult::FilesKeptTheirPlace: return kExitNotInTableOrder;
    case RebuildResult::OrderNotMade: return promise == OrderPromise::Answered ? kExitNotInTableOrder : 0;
  }
  return 1;
}

int RunSteps(dos::Console& console, dos::Version version, const RunOptions& options, OrderPromise promise) {
  switch (CheckVersion(version)) {
    case VersionCheck::EndSilently:
      return 0;
    case VersionCheck::TooOld:
      console.Print("\nRequires DOS 2.10 or later\n");
      return 0;
    case VersionCheck::Proceed:
      break;
  }
  const dos::HostRefusal unwritable_at_start = dos::CheckCurrentDirectoryWritable();
  Outcome<int> outcome = Fail(RuntimeError::OutOfStringSpace);
  try {
    outcome = RunJob(console, options, promise);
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
  Failure failure = outcome.failure();
  // A driver that finds its volume damaged makes it read-only under the run's feet;
  // the report alone would blame the list file.
  if (failure.cause.empty() && !unwritable_at_start.refused() &&
      dos::CheckCurrentDirectoryWritable().error == dos::DosError::WriteProtect) {
    failure.cause = "the volume was made read-only during the run (its driver does that "
                    "when it finds the file system damaged)";
  }
  ReportFailure(console, failure);
  // A failed run does not report success.
  return Code(outcome.failure().error);
}

// The display's faults are the display's: a closed pipe or a full disk behind the
// output never stopped the run, and are told once, at the end.
int ReportLostOutput(int code) {
  const dos::LostOutput lost = dos::CheckStandardStreams();
  if (!lost.output && !lost.errors) return code;
  WriteError(std::string("kovalin: write error: ") + (lost.output ? "the display" : "the messages") +
             " could not be written in full; the run itself went on to its end\n");
  return code == 0 ? kExitOutputFailed : code;
}

int RunProgram(dos::Version version, MoveMethod method, OrderPromise promise) {
  // Taken before the directory is first looked at, held until the end.
  const dos::RunLock lock;
  if (lock.state() == dos::RunLock::State::Busy) {
    WriteError("kovalin: another run of kovalin is ordering this directory; nothing was done\n");
    return kExitBusy;
  }
  const dos::RunSignals signals;
  int code = 0;
  {
    dos::Console console;
    const dos::BreakCheckingOff break_checking_off;
    const InstalledCriticalHandler handler;
    RunOptions options;
    options.method = method;
    code = RunSteps(console, version, options, promise);
  }
  return ReportLostOutput(code);
}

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

Outcome<DryRunOrder> PlanOrder(const std::vector<dos::DirectoryEntry>& entries, const RunOptions& options,
                               dos::NameCase name_case, const rebuild::LookUp& look_up) {
  std::vector<dos::DirectoryEntry> listed = entries;
  // The real run's DIR creates the list file before it takes the listing, so the list
  // file is listed too: where it already is, or as the newest entry, which the file
  // systems that keep an order list last.
  bool has_list_file = false;
  for (const dos::DirectoryEntry& entry : listed) {
    has_list_file = has_list_file || entry.name == kListFileName;
  }
  if (!has_list_file) listed.push_back({std::string(kListFileName), dos::EntryKind::File});

  static FileTable table;
  table = FileTable{};
  table.limit = options.limit;
  std::vector<std::string> order_notes;
  const Outcome<Counter> count = ParseFileList(ListingBytes(listed), table);
  if (!count.ok()) return count.failure();
  table.EntryCount = count.value();
  if (options.limit == TableLimit::Original) {
    (void)SortFileList(table, table.EntryCount);
  } else {
    std::string error;
    if (!ArrangeTable(table, options, listed, name_case, order_notes, error)) return Fail(RuntimeError::IllegalFunctionCall);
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
  const std::vector<rebuild::PlannedEntry> plan =
      rebuild::PlanRebuild(table, table.EntryCount, options.method, found);

  // Folders are shown with a trailing "/".
  const bool with_folders = options.ordering.folders != FolderPlace::Stay;
  std::set<std::string> folder_names;
  if (with_folders) {
    for (const std::string& folder : FoldersOf(listed)) folder_names.insert(folder);
  }
  const auto shown = [&](const std::string& name) { return folder_names.count(name) != 0 ? name + "/" : name; };
  DryRunOrder order;
  order.notes = std::move(order_notes);
  for (const std::string& name : rebuild::PlannedOrder(plan)) order.moved.push_back(shown(name));
  std::set<std::string> moved;
  std::map<std::string, std::string> notes;
  for (const rebuild::PlannedEntry& entry : plan) {
    if (entry.fate == rebuild::Fate::Moves) moved.insert(entry.name);
    if (std::string note = rebuild::KeptNote(entry); !note.empty()) notes.emplace(entry.name, std::move(note));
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
                             : excluded          ? rebuild::Printable(shown(name)) + " keeps its place: it is excluded"
                                                 : rebuild::Printable(name) +
                                                       " keeps its place: its name does not reach the list file whole");
  }
  return order;
}

int Main(std::span<const std::string_view> arguments) {
  dos::IgnoreBrokenPipes();
  const CommandLine line = ParseCommandLine(arguments);
  switch (line.action) {
    case Action::Help:
      return WriteOut(HelpText(), 0);
    case Action::Version:
      return WriteOut(VersionText(), 0);
    case Action::UsageError:
      WriteError("kovalin: " + line.error + "\nTry 'kovalin --help' for more information.\n");
      return 2;
    case Action::Run:
    case Action::DryRun:
    case Action::List:
      break;
  }
  RunOptions options = OptionsOf(line);
  if (line.playlist) {
    options.playlist = ReadPlaylist(*line.playlist);
    if (!options.playlist) return 2;
  }
  if (options.ordering.key == OrderKey::Random && !line.seed) {
    // The seed chosen is told, so that the same order can be made again.
    options.ordering.seed = std::random_device{}();
    options.ordering.seed = (options.ordering.seed << 32) ^ std::random_device{}();
    WriteError("kovalin: --order=random --seed=" + std::to_string(options.ordering.seed) + "\n");
  }
  if (line.directory) {
    const dos::HostRefusal entered = dos::EnterDirectory(*line.directory);
    if (entered.refused()) {
      WriteError("kovalin: cannot enter directory '" + *line.directory + "': " + entered.reason +
                 "\n");
      return 2;
    }
  }
  if (!CollationAvailable(options.ordering)) return 2;
  if (options.playlist) TellPlaylistOutside(*options.playlist, line.walk);
  const std::string top = line.directory.value_or(".");
  const bool recursive = line.walk == Walk::Recursive;
  switch (line.action) {
    case Action::List:
    case Action::DryRun: {
      bool first = true;
      return WalkFrom(top, line, [&](const std::string& path, std::vector<std::string>& folders) {
        // As ls -R: each directory's names under a line with its path.
        if (recursive) {
          const std::string heading = std::string(first ? "" : "\n") + Shown(path) + ":\n";
          if (const int written = WriteOut(heading, 0); written != 0) return written;
          first = false;
        }
        return line.action == Action::List ? ListFiles(options) : DryRun(options, folders);
      }, WriteError);
    }
    default: {
      // The directory named is judged before the console is taken over, as always;
      // each folder below it when the walk reaches it.
      const RunGate gate =
          CheckBeforeRun(line, line.directory ? *line.directory : dos::CurrentDirectoryName(), WriteError);
      if (gate == RunGate::Refused) return kExitOwnOrder;
      const dos::RunSignals signals;
      int result = 0;
      {
      dos::Console console;
      const dos::BreakCheckingOff break_checking_off;
      const InstalledCriticalHandler handler;
      const dos::Version version = dos::GetVersion();
      const auto say = [&](std::string_view text) { console.WriteError(text); };
      result = WalkFrom(top, line, [&](const std::string& path, std::vector<std::string>&) {
        RunGate here = gate;
        if (path != top) here = CheckBeforeRun(line, path, say);
        if (here == RunGate::Refused) return kExitOwnOrder;
        const OrderPromise promise =
            here == RunGate::ProceedOnOwnOrder ? OrderPromise::NotAnswered : OrderPromise::Answered;
        const std::size_t notes_before = rebuild::NotesWritten();
        // One run per directory, from before its first look at it to its end.
        const dos::RunLock lock;
        if (lock.state() == dos::RunLock::State::Busy) {
          say("kovalin: another run of kovalin is ordering " + Shown(path) + "; nothing was done there\n");
          return kExitBusy;
        }
        const int code = RunSteps(console, version, options, promise);
        if (!recursive || (code == 0 && rebuild::NotesWritten() == notes_before)) return code;
        // One line per directory that had something to say.
        rebuild::Notes summary;
        summary.Add(Shown(path) + ": " +
                    (code == 0   ? std::string("ordered, with the notes above")
                     : code == 1 ? std::string("files were left in its holding directory zk_temp")
                                 : "the run ended with exit code " + std::to_string(code)));
        summary.Flush(console);
        return code;
      }, say);
      }
      return ReportLostOutput(result);
    }
  }
}

}  // namespace kovalin
