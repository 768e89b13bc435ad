#include "driver/driver.h"

#include <cstdio>
#include <new>
#include <map>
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
#include "rebuild/plan.h"
#include "rebuild/holding.h"
#include "rebuild/probe.h"
#include "rebuild/msdos_check.h"
#include "platform/bare_listing.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/volume.h"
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

Outcome<int> RunJob(dos::Console& console, MoveMethod method, OrderPromise promise) {
  // The table lives for the whole run, as static storage.
  static FileTable table;

  // Nothing may move, the recovery's files included, on a volume whose long names the
  // driver cannot see.
  if (const std::optional<std::string> refusal = rebuild::VolumeRefusalHere()) {
    WriteError("kovalin: " + *refusal + "\n");
    return kExitRefused;
  }

  const Outcome<Recovery> recovered = RecoverHoldingDirectory(console);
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

  (void)SortFileList(table, table.EntryCount);

  const Outcome<RebuildResult> rebuilt =
      RebuildDirectory(console, table, table.EntryCount, method);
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
RunGate CheckBeforeRun(const CommandLine& line) {
  const dos::VolumeAnswer volume = dos::ExamineCurrentDirectory();
  if (volume.error == dos::DosError::None &&
      JudgeVolume(volume.facts) == OrderKeeping::OwnOrder &&
      line.own_order == OwnOrderVolumes::Refuse) {
    WriteError("kovalin: " + OwnOrderSentence(volume.facts) + "\n");
    return RunGate::Refused;
  }
  const bool own_order = volume.error == dos::DosError::None && JudgeVolume(volume.facts) == OrderKeeping::OwnOrder;
  if (const dos::HostRefusal refused = dos::CheckCurrentDirectoryWritable(); refused.refused()) {
    const std::string where = line.directory ? *line.directory : dos::CurrentDirectoryName();
    WriteError("kovalin: cannot write in '" + where + "': " + refused.reason + "\n");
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

int ListFiles() {
  const InstalledCriticalHandler handler;
  const Outcome<std::vector<dos::DirectoryEntry>> entries = ListCurrentDirectory();
  if (!entries.ok()) return 1;
  std::string out;
  for (const dos::DirectoryEntry& entry : entries.value()) {
    if (entry.kind == dos::EntryKind::File) out += rebuild::Printable(entry.name) + "\n";
  }
  return WriteOut(out, 0);
}

int DryRun(MoveMethod method) {
  const InstalledCriticalHandler handler;
  const Outcome<std::vector<dos::DirectoryEntry>> entries = ListCurrentDirectory();
  if (!entries.ok()) return 1;
  Outcome<DryRunOrder> order = Fail(RuntimeError::OutOfStringSpace);
  try {
    order = PlanOrder(entries.value(), method, rebuild::LookUpOnDisk);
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
  if (rebuild::ProbeHoldingDirectory() == rebuild::HoldingState::NotADirectory) {
    WriteError("kovalin: the run would refuse: zk_temp exists and is not a directory; nothing would move\n");
    return Code(RuntimeError::PathFileAccessError);
  }
  std::string out;
  for (const std::string& name : order.value().moved) out += rebuild::Printable(name) + "\n";
  if (const int written = WriteOut(out, 0); written != 0) return written;
  for (const dos::DirectoryEntry& entry : entries.value()) {
    if (entry.name == kHoldingDirectory) {
      WriteError("kovalin: zk_temp is there: a run first brings home what an interrupted run "
                 "left in it, which this order does not show\n");
    }
  }
  for (const std::string& note : order.value().why_kept) WriteError("kovalin: " + note + "\n");
  return 0;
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

int RunSteps(dos::Console& console, dos::Version version, MoveMethod method, OrderPromise promise) {
  switch (CheckVersion(version)) {
    case VersionCheck::EndSilently:
      return 0;
    case VersionCheck::TooOld:
      console.Print("\nRequires DOS 2.10 or later\n");
      return 0;
    case VersionCheck::Proceed:
      break;
  }
  Outcome<int> outcome = Fail(RuntimeError::OutOfStringSpace);
  try {
    outcome = RunJob(console, method, promise);
  } catch (const std::bad_alloc&) {
    // Memory ran out in a step that does not map it itself: the string space is gone.
  }
  if (outcome.ok()) return outcome.value();
  ReportFailure(console, outcome.failure());
  // A failed run does not report success.
  return Code(outcome.failure().error);
}

int RunProgram(dos::Version version, MoveMethod method, OrderPromise promise) {
  dos::Console console;
  const dos::BreakCheckingOff break_checking_off;
  const InstalledCriticalHandler handler;
  return RunSteps(console, version, method, promise);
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
  const Outcome<Counter> count = ParseFileList(ListingBytes(listed), table);
  if (!count.ok()) return count.failure();
  (void)SortFileList(table, count.value());

  // What each name is: the listed entries say it, and the disk tells a read-only file;
  // the list file is the one DIR makes.
  std::map<std::string, dos::EntryKind> kinds;
  for (const dos::DirectoryEntry& entry : listed) kinds.emplace(entry.name, entry.kind);
  const rebuild::LookUp found = [&](std::string_view name) {
    if (name == kListFileName) return rebuild::Found::File;
    const auto kind = kinds.find(std::string(rebuild::OnDiskName(name)));
    if (kind == kinds.end()) return rebuild::Found::Nothing;
    if (kind->second != dos::EntryKind::File) return rebuild::Found::NotAFile;
    return look_up ? look_up(name) : rebuild::Found::File;
  };
  const std::vector<rebuild::PlannedEntry> plan = rebuild::PlanRebuild(table, count.value(), method, found);

  DryRunOrder order;
  order.moved = rebuild::PlannedOrder(plan);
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
  for (const std::string& name : files) {
    if (moved.count(name) != 0) continue;
    order.left_in_place.push_back(name);
    const auto note = notes.find(name);
    order.why_kept.push_back(note != notes.end() ? note->second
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
  if (line.directory) {
    const dos::HostRefusal entered = dos::EnterDirectory(*line.directory);
    if (entered.refused()) {
      WriteError("kovalin: cannot enter directory '" + *line.directory + "': " + entered.reason +
                 "\n");
      return 2;
    }
  }
  switch (line.action) {
    case Action::List:
      return ListFiles();
    case Action::DryRun:
      return DryRun(line.method);
    default:
      switch (CheckBeforeRun(line)) {
        case RunGate::Refused: return kExitOwnOrder;
        case RunGate::ProceedOnOwnOrder:
          return RunProgram(dos::GetVersion(), line.method, OrderPromise::NotAnswered);
        case RunGate::Proceed: break;
      }
      return RunProgram(dos::GetVersion(), line.method);
  }
}

}  // namespace kovalin
