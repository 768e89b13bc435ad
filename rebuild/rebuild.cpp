// The rebuild of one directory: the holding directory made, the two passes (out to
// zk_temp, home again in table order), the commits, and the end of the run.
#include "rebuild/rebuild.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <map>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <vector>

#include "core/fixed_names.h"
#include "filesvc/filesvc.h"
#include "listing/listing.h"
#include "platform/console.h"
#include "platform/file_state.h"
#include "platform/file_systems.h"
#include "platform/files.h"
#include "platform/volume.h"
#include "platform/run_signals.h"
#include "platform/volume_commit.h"
#include "rebuild/error_words.h"
#include "rebuild/holding.h"
#include "rebuild/mover.h"
#include "rebuild/names.h"
#include "rebuild/notes.h"
#include "rebuild/order_check.h"
#include "rebuild/pass_accounting.h"
#include "rebuild/placement_steps.h"
#include "rebuild/plan.h"
#include "rebuild/probe.h"
#include "rebuild/progress.h"

namespace kovalin {

namespace {

using rebuild::Fate;
using rebuild::MeasurePlan;
using rebuild::MoveResult;
using rebuild::NoteTravel;
using rebuild::PassCount;
using rebuild::PlannedEntry;
using rebuild::Sizes;

constexpr std::string_view kMakeHoldingDirectory = "md zk_temp >nul";
constexpr std::string_view kRemoveHoldingDirectory = "deltree -y zk_temp >nul";

// Who makes and removes the holding directory: the original runs MD and DELTREE through
// the interpreter; under kovalin's own options the layer's own services do the same
// without an interpreter start (the listing still goes through DIR). Either way the
// probe afterwards decides what happened.
enum class HoldingBy { Interpreter, Services };

Status MakeHolding(dos::Console& console, HoldingBy by) {
  if (by == HoldingBy::Interpreter) return RunCommand(console, kMakeHoldingDirectory);
  (void)dos::MakeDirectory(kHoldingDirectory);
  return {};
}

// Only ever on an empty holding directory (see RemoveHoldingDirectory), so DELTREE's
// removal and the service's come to the same.
Status RemoveHolding(dos::Console& console, HoldingBy by) {
  if (by == HoldingBy::Interpreter) return RunCommand(console, kRemoveHoldingDirectory);
  (void)dos::RemoveDirectory(kHoldingDirectory);
  return {};
}

std::string ErrorText(ErrorCode error) { return rebuild::InWords(error); }

// Why `name` (a DOS name) could not be moved: a symbolic link put in its place during
// the run is named as such, since no service follows one and the error says only
// "access denied".
std::string WhyNotMoved(const std::string& name, ErrorCode error) {
  const dos::Result<dos::FileState> now = dos::GetFileState(name);
  if (now.ok() && now.value().link) {
    return "it is a symbolic link now (one was put in its place during the run), and a link is "
           "never followed";
  }
  return ErrorText(error);
}

// A run that cannot start says why (the notes so far, then `line`) and ends with the
// failure report, which says it; each caller's own statement is the report's address.
// Nothing has moved, so the list file goes: a rerun starts from the same directory.
// `folder` names the directory refused ("" for none).
Failure GiveUp(rebuild::Notes& notes, std::string_view folder, const std::string& line,
               std::source_location where = std::source_location::current()) {
  DropListFile();
  notes.Add(rebuild::InFolder(folder, line));
  return FailSaying(RuntimeError::PathFileAccessError, notes.Take(), where);
}

// Where an entry's file is, as far as this run moved it, and what the user must hear.
enum class EntryState : unsigned char { InPlace, Held, Home };
struct Journey {
  std::vector<EntryState> state;                // by table slot
  std::map<std::string, std::string> why_held;  // held entry name -> why it is still there
  std::vector<std::string> came_home;           // in the order the files came back
  int kept = 0;                                 // files that kept their place
  // A move whose commit failed: the run goes no further (see Unsaved).
  std::string unsaved;  // the line naming the file and the cause
};

// A move took effect but could not be committed: the run stops after it, as after a
// stop request, so that no second file is ever in flight unsaved.
bool Unsaved(Journey& journey, const std::string& shown, const rebuild::MoveOutcome& moved) {
  if (moved.unsaved == dos::DosError::None) return false;
  journey.unsaved = shown + " was moved, but the change could not be written to the disk: " +
                    ErrorText(dos::Code(moved.unsaved));
  return true;
}

// The renames of a pass that still wait in a batch, committed at its end. A failure
// there stops the run as a failed commit of one move does.
void CommitPass(Journey& journey, int pass) {
  const dos::DosError error = dos::CommitWaitingRenames();
  if (error == dos::DosError::None || !journey.unsaved.empty()) return;
  journey.unsaved = "the last renames of pass " + std::to_string(pass) +
                    " could not be written to the disk: " + ErrorText(dos::Code(error));
}

// The holding directory, empty or holding only what the recovery left there, ready to
// take files. A holding directory still there is removed only when empty; one that
// holds entries the recovery left (not files) is used as it is and kept at the end; a
// file, link or FIFO of that name is never touched.
Status PrepareHoldingDirectory(dos::Console& console, rebuild::Notes& notes, HoldingBy by,
                               std::string_view folder) {
  const rebuild::HoldingProbe found = rebuild::ExamineHoldingDirectory();
  switch (found.state) {
    case rebuild::HoldingState::NotADirectory:
      return GiveUp(notes, folder, "zk_temp exists and is not a directory; nothing was moved");
    case rebuild::HoldingState::Unexamined:
      return GiveUp(notes, folder, rebuild::UnexaminedNote(found.why));
    case rebuild::HoldingState::OnAnotherVolume:
      return GiveUp(notes, folder, rebuild::AnotherVolumeNote());
    case rebuild::HoldingState::EmptyDirectory: KOVALIN_TRY(RemoveHolding(console, by)); break;
    case rebuild::HoldingState::DirectoryWithEntries:
    case rebuild::HoldingState::Absent: break;
  }
  // Nothing moves unless the holding directory is really there. One that is there
  // already is not made again (MD would print its complaint on the screen).
  if (rebuild::ProbeHoldingDirectory() == rebuild::HoldingState::Absent) {
    // Private to the user (mode 0700) in whatever folder: nobody else may put a file
    // into it or read one out of it.
    const dos::PrivateCreation private_creation;
    KOVALIN_TRY(MakeHolding(console, by));
  }
  // The list file and the holding directory are on the medium before the first file
  // moves: a cut then leaves no cluster without its entry.
  if (const dos::DosError committed = dos::CommitVolume(); committed != dos::DosError::None) {
    return GiveUp(notes, folder,
                  "the list file and zk_temp could not be written to the disk (" +
                      ErrorText(dos::Code(committed)) + "); nothing was moved");
  }
  const rebuild::HoldingProbe made = rebuild::ExamineHoldingDirectory();
  switch (made.state) {
    case rebuild::HoldingState::EmptyDirectory:
    case rebuild::HoldingState::DirectoryWithEntries: break;
    case rebuild::HoldingState::Absent:
      return GiveUp(notes, folder,
                    "the holding directory zk_temp could not be created; nothing was moved");
    case rebuild::HoldingState::NotADirectory:
      return GiveUp(notes, folder,
                    "zk_temp was replaced as soon as it was made and is not a "
                    "directory; nothing was moved");
    case rebuild::HoldingState::Unexamined:
      return GiveUp(notes, folder, rebuild::UnexaminedNote(made.why));
    case rebuild::HoldingState::OnAnotherVolume:
      return GiveUp(notes, folder, rebuild::AnotherVolumeNote());
  }
  return {};
}

// Before anything is made or moved: the directory must hold every file once written
// back (a FAT12/16 root cannot grow, and a name can need more entries than it had).
// When it cannot, the list file goes and the user hears what is missing and what helps.
bool RoomForAll(rebuild::Notes& notes, const rebuild::Placer& placer,
                const std::vector<PlannedEntry>& plan, std::string_view folder) {
  std::vector<std::string> moving;
  for (const PlannedEntry& entry : plan) {
    if (entry.fate == Fate::Moves) moving.push_back(entry.home_disk_name);
  }
  const rebuild::RoomCheck room = rebuild::CheckRoomToReturn(placer, moving);
  if (room.missing == 0) return true;
  DropListFile();
  notes.Add(rebuild::InFolder(folder, rebuild::NoRoomLine(room)));
  return false;
}

// Files move by the run's method, folders by rename only.
struct Movers {
  rebuild::Mover files;
  rebuild::Mover folders{MoveMethod::RenameOnly};
  rebuild::Mover& For(ItemKind kind) { return kind == ItemKind::Folder ? folders : files; }
};

// What both passes work with: the plan and its sizes, the movers, where each entry is,
// the notes for the user and the display.
struct Passes {
  dos::Console& console;
  const std::vector<PlannedEntry>& plan;
  Counter last;  // n, read once for each pass
  Movers& movers;
  Journey& journey;
  rebuild::Notes& notes;
  ProgressStyle style;
  const Sizes& sizes;
  MoveMethod method;
  rebuild::ProgressRun& run;  // the status line both passes share
};

// Every file the plan moves goes into the holding directory, in table order.
void MoveOut(const Passes& passes) {
  auto& [console, plan, last, movers, journey, notes, style, sizes, method, run] = passes;
  std::uint64_t bytes = 0;
  for (const std::uint64_t size : sizes) bytes += size;
  PassCount count(plan, last, style.screen);
  rebuild::PassProgress display(console, style, 1, count.all(), bytes, method, &run);
  for (std::size_t k = 0; k < plan.size(); ++k) {
    const PlannedEntry& entry = plan[k];
    if (dos::StopRequested() || !journey.unsaved.empty()) break;
    const std::string shown = rebuild::Printable(entry.disk_name);
    if (entry.fate != Fate::Moves) {
      if (std::string note = rebuild::KeptNote(entry); !note.empty()) {
        notes.Add(std::move(note));
        ++journey.kept;
      }
    } else {
      display.Starting(shown, sizes[k]);
      const rebuild::MoveOutcome moved =
          movers.For(entry.kind)
              .Move(entry.dos_name, entry.held_dos_name, rebuild::IfSourceStays::DropCopy);
      switch (moved.result) {
        case MoveResult::Moved:
        case MoveResult::BothKept:  // complete in the holding directory: bring it home
          journey.state[entry.slot] = EntryState::Held;
          NoteTravel(notes, shown, moved);
          Unsaved(journey, shown, moved);
          break;
        case MoveResult::Collision:
          // Taken by another name, or no longer a directory this run can use at all.
          switch (rebuild::ProbeHoldingDirectory()) {
            case rebuild::HoldingState::EmptyDirectory:
            case rebuild::HoldingState::DirectoryWithEntries:
              notes.Add(shown + " keeps its place: " +
                        rebuild::Printable(rebuild::OnDiskName(entry.held_dos_name)) +
                        " is taken (two names meet there)");
              break;
            default:
              notes.Add(shown +
                        " keeps its place: zk_temp was replaced during the run and is no "
                        "longer a directory");
              break;
          }
          ++journey.kept;
          break;
        case MoveResult::NotMoved:
          notes.Add(shown + " keeps its place: it could not be moved: " +
                    WhyNotMoved(entry.dos_name, moved.error));
          ++journey.kept;
          break;
        case MoveResult::Changed:
          notes.Add(shown +
                    " keeps its place: it changed while it was copied (another program "
                    "wrote to it), so the copy was dropped");
          ++journey.kept;
          break;
        case MoveResult::NotOurs:
          notes.Add(shown +
                    " keeps its place: it belongs to another user, and this folder is shared");
          ++journey.kept;
          break;
      }
    }
    display.Show(count.After(entry), count.all());
  }
}

// Every held file back under its own name, in the same order, so that each gets its
// new directory entry right after the one before.
// Placeholders fill the gaps in front of the files already back that the next one
// would take (see placement.h).
void MoveBack(const Passes& passes, rebuild::Placer& placer) {
  auto& [console, plan, last, movers, journey, notes, style, sizes, method, run] = passes;
  std::set<std::string> table_names;
  for (const PlannedEntry& entry : plan) {
    table_names.insert(entry.disk_name);
    table_names.insert(entry.home_disk_name);
  }
  placer.StartSecondPass(std::move(table_names));
  std::uint64_t bytes = 0;
  for (std::size_t k = 0; k < plan.size(); ++k) {
    if (journey.state[plan[k].slot] == EntryState::Held) bytes += sizes[k];
  }
  PassCount count(plan, last, style.screen);
  rebuild::PassProgress display(console, style, 2, count.all(), bytes, method, &run);
  const std::size_t prefix = HeldPath("").size();
  for (std::size_t k = 0; k < plan.size(); ++k) {
    const PlannedEntry& entry = plan[k];
    if (dos::StopRequested() || !journey.unsaved.empty()) break;
    if (journey.state[entry.slot] == EntryState::Held) {
      placer.BeforeFile(entry.home_disk_name);
      display.Starting(rebuild::Printable(entry.home_disk_name), sizes[k]);
      const rebuild::MoveOutcome moved =
          movers.For(entry.kind)
              .Move(entry.held_dos_name, entry.home_dos_name, rebuild::IfSourceStays::KeepBoth);
      placer.AfterFile(entry.home_disk_name,
                       moved.result == MoveResult::Moved || moved.result == MoveResult::BothKept);
      const std::string held_entry = rebuild::OnDiskName(entry.held_dos_name).substr(prefix);
      const auto came_home = [&] {
        journey.state[entry.slot] = EntryState::Home;
        // The list file is deleted at the end: it has no place in the order.
        if (entry.disk_name != kListFileName) journey.came_home.push_back(entry.home_disk_name);
      };
      Unsaved(journey, rebuild::Printable(entry.home_disk_name), moved);
      switch (moved.result) {
        case MoveResult::Moved: came_home(); break;
        case MoveResult::BothKept:
          came_home();
          journey.why_held[held_entry] =
              "a spare: the file is back, its held copy could not be deleted";
          break;
        case MoveResult::Collision:
          journey.why_held[held_entry] = "its name is taken in the directory";
          break;
        case MoveResult::NotMoved:
          journey.why_held[held_entry] =
              "it could not be moved back: " + WhyNotMoved(entry.held_dos_name, moved.error);
          break;
        case MoveResult::Changed:
          journey.why_held[held_entry] =
              "it changed while it was copied back, so the copy was dropped";
          break;
        case MoveResult::NotOurs:
          journey.why_held[held_entry] = "it belongs to another user";
          break;
      }
    }
    display.Show(count.After(entry), count.all());
  }
}

// The tree removal runs only on a holding directory with nothing in it, so no file in
// it can be the only copy of a user's file.
Outcome<RebuildResult> RemoveHoldingDirectory(dos::Console& console, rebuild::Notes& notes,
                                              const std::map<std::string, std::string>& why_held,
                                              HoldingBy by) {
  const auto inside = dos::ListDirectory(kHoldingDirectory);
  if (!inside.ok()) {
    notes.Add("the holding directory zk_temp cannot be read (" +
              ErrorText(dos::Code(inside.error())) + "), so it is kept as it is");
    return RebuildResult::FilesLeftInHoldingDirectory;
  }
  if (!inside.value().empty()) {
    for (const dos::DirectoryEntry& entry : inside.value()) {
      const auto reason = why_held.find(entry.name);
      notes.Add(rebuild::Printable(HeldPath(entry.name)) + " is left in the holding directory" +
                (reason != why_held.end() ? " (" + reason->second + ")" : ""));
    }
    notes.Add(
        "the holding directory zk_temp is kept: move the files named above back by hand, "
        "or run kovalin again to bring them home");
    return RebuildResult::FilesLeftInHoldingDirectory;
  }
  KOVALIN_TRY(RemoveHolding(console, by));
  if (rebuild::Probe(kHoldingDirectory) != rebuild::Presence::Absent) {
    notes.Add("the empty holding directory zk_temp could not be removed");
  }
  return RebuildResult::Complete;
}

enum class Committed { Yes, No };

// The volume's commit before the run's last lines. A later sync would not see this
// failure again (the kernel tells a write-back error once per open), so it is told here.
Committed CommitBeforeLastLines(rebuild::Notes& notes) {
  const dos::DosError committed = dos::CommitVolume();
  if (committed == dos::DosError::None) return Committed::Yes;
  notes.Add("the changes could not be written to the disk (" + ErrorText(dos::Code(committed)) +
            "); do not remove the medium: run kovalin again once it takes writes");
  return Committed::No;
}

// The list file goes, then the holding directory if nothing is left in it, and the
// order is checked.
Outcome<RebuildResult> Finish(dos::Console& console, const rebuild::Mover& mover,
                              rebuild::Placer& placer, const Journey& journey,
                              rebuild::Notes& notes, HoldingBy by) {
  const int placeholders_left = placer.Finish(notes);
  // Said only of what happened: files that were copied because a rename was refused.
  if (mover.copied_instead() > 0) {
    notes.Add("the file system refused to rename within the volume; " +
              std::to_string(mover.copied_instead()) +
              (mover.copied_instead() == 1 ? " file was" : " files were") + " copied instead");
  }
  // A commit that failed ends the run there too; the list file stays for the next run.
  if (!journey.unsaved.empty()) {
    notes.Add(journey.unsaved);
    notes.Add(
        "the run stopped after it: run kovalin again once the medium takes writes, to bring the "
        "held files home and finish");
    CommitBeforeLastLines(notes);
    notes.Flush(console);
    return RebuildResult::FilesLeftInHoldingDirectory;
  }
  // A stop before the first file moved leaves nothing behind: the directory is as it was.
  if (dos::StopRequested() &&
      std::all_of(journey.state.begin(), journey.state.end(),
                  [](EntryState state) { return state == EntryState::InPlace; }) &&
      rebuild::ProbeHoldingDirectory() == rebuild::HoldingState::EmptyDirectory) {
    DropListFile();
    KOVALIN_TRY(RemoveHolding(console, by));
    CommitBeforeLastLines(notes);
    notes.Flush(console);
    return RebuildResult::StoppedBeforeMoving;
  }
  // A stop request ends the run after the file in hand; the next run brings the held
  // files home, and the list file tells it their full names.
  if (dos::StopRequested()) {
    notes.Add(StoppedLine(StopPoint::AfterFileInHand));
    CommitBeforeLastLines(notes);
    notes.Flush(console);
    return RebuildResult::FilesLeftInHoldingDirectory;
  }
  DropListFile();
  // The aside directory goes when empty; a file left in it is named with the rest.
  if (rebuild::Probe(kAsideDirectory) == rebuild::Presence::Present)
    (void)dos::RemoveDirectory(kAsideDirectory);
  Outcome<RebuildResult> result = RemoveHoldingDirectory(console, notes, journey.why_held, by);
  if (result.ok() && result.value() == RebuildResult::Complete) {
    const rebuild::OrderSeen seen = rebuild::CheckOrder(notes, journey.came_home, placer);
    if (seen == rebuild::OrderSeen::OutOfOrder) result = RebuildResult::OrderNotMade;
    if (seen == rebuild::OrderSeen::Unverified) result = RebuildResult::OrderUnverified;
    if (journey.kept > 0) result = RebuildResult::FilesKeptTheirPlace;
    // A placeholder left behind would be taken for a file of the directory.
    if (placeholders_left > 0) result = RebuildResult::FilesKeptTheirPlace;
  }
  // The last lines come after the run's changes are on the medium. Where the volume's
  // journal orders the renames, this is their only commit: a failure is the run's.
  if (CommitBeforeLastLines(notes) == Committed::No && result.ok() &&
      result.value() != RebuildResult::FilesLeftInHoldingDirectory) {
    result = RebuildResult::ChangesNotCommitted;
  }
  notes.Flush(console);
  return result;
}

}  // namespace

void DropListFile() {
  ErrorCode ignored = 0;
  FileDelete(std::string(kListFileName), ignored);
}

std::string StoppedLine(StopPoint where) {
  const std::string cause = dos::StopSignal() == SIGINT ? "Ctrl-C" : "SIGTERM";
  if (where == StopPoint::BeforeMoving) {
    return "the run was stopped (" + cause +
           ") before it moved anything; nothing was changed: run "
           "kovalin again to order the directory";
  }
  return "the run was stopped (" + cause +
         ") after the file in hand; run kovalin again to bring the "
         "held files home and finish";
}

Outcome<RebuildResult> RebuildDirectory(dos::Console& console, FileTable& table, const Counter& n,
                                        MoveMethod method, ProgressStyle style,
                                        RebuildCounts* counts, std::string_view named,
                                        const std::map<std::string, std::string>& new_names,
                                        rebuild::ProgressRun* shared) {
  rebuild::Notes notes;
  // Every name the run looks at or moves is here or in the holding directory: both stay
  // open while they are used, so that no name costs a lookup of its directory. A child
  // program (MD, DELTREE) lets go of them.
  std::optional<dos::DirectoryHold> held_open;
  held_open.emplace(std::vector<std::string>{""});
  const Counter last = n;  // n is read once for each pass
  std::vector<PlannedEntry> plan = rebuild::PlanRebuild(table, last, method, rebuild::LookUpOnDisk);
  rebuild::GiveNewNames(plan, new_names);
  rebuild::Placer placer;
  // Under kovalin's own options the entries that already stand in order stay; the
  // files that move land after the last of them.
  if (table.limit != TableLimit::Original) {
    if (const std::optional<std::vector<std::string>> on_disk = rebuild::NamesOnDisk(placer)) {
      // Said by the dry run; the run's notes are for what went wrong.
      (void)rebuild::KeepInPlacePrefix(plan, *on_disk);
      placer.StayAfter(rebuild::LastInPlace(plan));
    }
  }
  if (!RoomForAll(notes, placer, plan, named)) {
    notes.Flush(console);
    return RebuildResult::Refused;
  }
  if (!placer.blindness().empty()) rebuild::WarnOnce(console, placer.blindness());
  const HoldingBy holding_by =
      table.limit == TableLimit::Original ? HoldingBy::Interpreter : HoldingBy::Services;
  KOVALIN_TRY(PrepareHoldingDirectory(console, notes, holding_by, named));
  held_open.emplace(std::vector<std::string>{"", std::string(kHoldingDirectory)});

  // In a folder that others may write, only the running user's own entries move.
  const dos::Result<dos::Sharing> sharing = dos::GetSharing("");
  const dos::Sharing folder = sharing.ok() ? sharing.value() : dos::Sharing::Shared;
  Movers movers{rebuild::Mover(method, folder), rebuild::Mover(MoveMethod::RenameOnly, folder)};
  // Only a display that counts bytes needs the sizes.
  const Sizes sizes =
      style.display == Display::StatusLine ? MeasurePlan(plan) : Sizes(plan.size(), 0);
  Journey journey;
  journey.state.assign(table.entries.size(), EntryState::InPlace);
  // What stays in place is in order already: the check after the run expects it first.
  for (const PlannedEntry& entry : plan) {
    if (entry.fate == Fate::InPlace) journey.came_home.push_back(entry.disk_name);
  }
  rebuild::ProgressRun own;
  rebuild::ProgressRun& run = shared != nullptr ? *shared : own;
  const Passes passes{console, plan, last, movers, journey, notes, style, sizes, method, run};
  {
    // The volume's commit policy for the renames of both passes; each pass ends with its
    // waiting renames committed.
    const dos::RenameCommits commits;
    MoveOut(passes);
    CommitPass(journey, 1);
    MoveBack(passes, placer);
    CommitPass(journey, 2);
  }
  if (counts) *counts = {static_cast<int>(journey.came_home.size()), journey.kept};
  return Finish(console, movers.files, placer, journey, notes, holding_by);
}

}  // namespace kovalin
