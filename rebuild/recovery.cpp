// Bringing home the files of a holding directory that an interrupted run left behind.
// Every decision is taken before anything is touched, so a conflict stops the run
// before a single file moves.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "core/ascii_case.h"
#include "core/fixed_names.h"
#include "filesvc/filesvc.h"
#include "filesvc/to_asciiz.h"
#include "listing/list_reader.h"
#include "platform/file_systems.h"
#include "listing/listing.h"
#include "platform/console.h"
#include "platform/file_state.h"
#include "platform/files.h"
#include "platform/volume_commit.h"
#include "rebuild/compare.h"
#include "rebuild/error_words.h"
#include "rebuild/holding.h"
#include "rebuild/mover.h"
#include "rebuild/open_file.h"
#include "rebuild/probe.h"
#include "rebuild/text_file.h"
#include "rebuild/names.h"
#include "rebuild/notes.h"
#include "rebuild/placement_steps.h"
#include "rebuild/rebuild.h"
#include "rebuild/recovery_plan.h"

namespace kovalin {

namespace {

using rebuild::RecoveryAction;

// The list file of the interrupted run may stand in either place: it moves too.
constexpr std::size_t kListFileLimit = 4 * 1024 * 1024;

struct Step {
  std::string held;  // "zk_temp\NAME"
  std::string home;  // NAME in the current directory
  RecoveryAction action = RecoveryAction::Leave;
  std::string why;  // for Leave, Conflict and NeedsCheck
  ItemKind kind = ItemKind::File;
  bool empty = false;  // the held file has no bytes
};

// The name a held file goes home under, or "" when that cannot be told.
std::string HomeName(const std::string& held_name, const std::vector<std::string>& list_items) {
  const rebuild::HomeNames names = rebuild::HomeNamesFor(held_name, list_items);
  if (names.held_is_listed || names.candidates.empty()) return held_name;
  if (names.candidates.size() == 1) return names.candidates.front();
  // Of several long names cut to this one, the run moved only the one now missing.
  std::string missing;
  int count = 0;
  for (const std::string& candidate : names.candidates) {
    if (rebuild::Probe(candidate) == rebuild::Presence::Absent) {
      missing = candidate;
      ++count;
    }
  }
  return count == 1 ? missing : std::string();
}

std::uint32_t Packed(dos::PackedDateTime stamp) {
  return (static_cast<std::uint32_t>(stamp.date) << 16) | stamp.time;
}

// A file's packed date (high word) and time (low word), which orders like the stamps
// themselves; 0 when it cannot be read.
std::uint32_t StampOf(const std::string& name) {
  const rebuild::OpenFile file(name);
  if (!file.ok()) return 0;
  const auto stamp = dos::GetFileDateTime(file.handle());
  if (!stamp.ok()) return 0;
  return Packed(stamp.value());
}

// From the start of the interrupted run to now. Its list file was written first and
// moves with the other files; of its two copies the older one carries its own date.
rebuild::RunWindow InterruptedRun() {
  const std::uint32_t here = StampOf(std::string(kListFileName));
  const std::uint32_t held = StampOf(HeldPath(kListFileName));
  const std::uint32_t started = here == 0 ? held : held == 0 ? here : std::min(here, held);
  return {started, Packed(dos::CurrentDateTime())};
}

Step Plan(const dos::DirectoryEntry& entry, const std::vector<std::string>& list_items,
          rebuild::RunWindow run, HeldFolders folders, const RenamedHome& renamed) {
  Step step;
  step.held = HeldPath(entry.name);
  if (entry.kind == dos::EntryKind::Directory && folders == HeldFolders::Leave) {
    step.why = "it is a folder, which only a run with --folders brings home";
    return step;
  }
  if (entry.kind == dos::EntryKind::Directory) {
    // A folder that a run ordering folders moved out: it goes home by rename when its
    // name is free, and is never merged with, or put in place of, anything there.
    step.kind = ItemKind::Folder;
    step.home = entry.name;
    if (rebuild::CheckEntryName(step.home) != rebuild::NameCheck::Movable) {
      step.why = "its name cannot be handed to the DOS services";
    } else if (rebuild::Probe(step.home) != rebuild::Presence::Absent) {
      step.why = "it is a folder and its name is taken here";
    } else {
      step.action = RecoveryAction::MoveHome;
    }
    return step;
  }
  if (entry.kind != dos::EntryKind::File) {
    step.why = "it is not a plain file";
    return step;
  }
  if (entry.name.find_first_of("\\/") != std::string::npos ||
      step.held.size() > filesvc::kMaxNameLength || rebuild::OnDiskName(entry.name) != entry.name) {
    step.why = "its name cannot be handed to the DOS services";
    return step;
  }
  step.home = HomeName(entry.name, list_items);
  // A renumbering's file whose old name is gone was on its way to its new name: it
  // goes there, and a copy already made there is its twin.
  if (const auto to = renamed.find(step.home);
      to != renamed.end() && rebuild::Probe(step.home) == rebuild::Presence::Absent)
    step.home = to->second;
  if (step.home.empty()) {
    step.why = "its full name is not known (several long names are cut to it)";
    return step;
  }
  if (rebuild::CheckEntryName(step.home) != rebuild::NameCheck::Movable) {
    step.why = "its name cannot be handed to the DOS services";
    return step;
  }

  rebuild::Evidence evidence;
  const dos::Result<dos::FileState> held_state = dos::GetFileState(step.held);
  evidence.held_ours = held_state.ok() && held_state.value().owned_by_us;
  rebuild::TwinKind twin = rebuild::TwinKind::Unknown;
  rebuild::Comparison comparison = rebuild::Comparison::Unreadable;
  switch (rebuild::Probe(step.home)) {
    case rebuild::Presence::Absent: twin = rebuild::TwinKind::Absent; break;
    case rebuild::Presence::Unknown: twin = rebuild::TwinKind::Unknown; break;
    case rebuild::Presence::Present: {
      const dos::Result<dos::FileState> twin_state = dos::GetFileState(step.home);
      evidence.twin_ours = twin_state.ok() && twin_state.value().owned_by_us;
      const auto attributes = dos::GetAttributes(step.home);
      if (attributes.ok() && (attributes.value() & dos::attr::Directory) != 0) {
        twin = rebuild::TwinKind::NotAFile;
      } else {
        twin = rebuild::TwinKind::File;
        // Neither file is read unless both are this user's.
        if (evidence.held_ours && evidence.twin_ours)
          comparison = rebuild::CompareFiles(step.held, step.home);
        // Only a rename that is two directory writes (FAT, the kernel's exFAT) leaves one
        // file's entry in two places; a copy and its source were created apart.
        evidence.one_file_twice = comparison == rebuild::Comparison::Identical &&
                                  dos::RenameCanLeaveTwoEntries() && held_state.ok() &&
                                  twin_state.ok() && held_state.value().size > 0 &&
                                  held_state.value().born_ns != 0 &&
                                  held_state.value().born_ns == twin_state.value().born_ns;
      }
      break;
    }
  }
  if (evidence.held_ours)
    evidence.held_reads_back = rebuild::ReadWhole(step.held) == rebuild::ReadBack::Complete;
  step.empty = held_state.ok() && held_state.value().size == 0;
  rebuild::StampOrder stamps = rebuild::StampOrder::Same;
  // The list file is the program's own and is written anew by this run's listing: its
  // date is of no matter.
  if (comparison == rebuild::Comparison::Identical && step.home != kListFileName) {
    stamps = rebuild::OrderStamps(StampOf(step.held), StampOf(step.home), run);
  }
  step.action =
      rebuild::DecideRecovery(rebuild::HeldKind::File, twin, comparison, stamps, evidence);
  if (!evidence.held_ours) {
    step.why = "it belongs to another user";
  } else if (step.action == RecoveryAction::Leave && twin != rebuild::TwinKind::Absent &&
             !evidence.twin_ours) {
    step.why = "a file of another user has its name here";
  } else if (step.action == RecoveryAction::NeedsCheck) {
    step.why = !evidence.held_reads_back
                   ? "it cannot be read back in full"
                   : "it and its twin are two entries of one file on the same clusters";
  } else if (step.action == RecoveryAction::Conflict) {
    step.why = twin == rebuild::TwinKind::NotAFile ? "a directory of that name stands in its place"
                                                   : "the two files differ";
  } else if (step.action == RecoveryAction::Leave) {
    step.why = stamps == rebuild::StampOrder::Unknown
                   ? "it equals its twin byte for byte but their dates differ, and which date is "
                     "the file's own cannot be told"
                   : "it or its twin cannot be read";
  }
  return step;
}

// The files an interrupted run had set aside for their delete, each with its decision.
struct AsideStep {
  std::string aside;  // "zk_temp\zk_temp\NAME"
  std::string home;   // NAME
  rebuild::AsideAction action = rebuild::AsideAction::Leave;
  std::string twin;  // under Drop: the file, here or held, with the same bytes
};

std::vector<AsideStep> PlanAside(const RenamedHome& renamed) {
  std::vector<AsideStep> steps;
  const auto entries = dos::ListDirectory(kAsideDirectory);
  if (!entries.ok()) return steps;
  for (const dos::DirectoryEntry& entry : entries.value()) {
    AsideStep step{AsidePath(entry.name), entry.name, rebuild::AsideAction::Leave, {}};
    if (entry.kind != dos::EntryKind::File) {
      steps.push_back(std::move(step));
      continue;
    }
    const dos::Result<dos::FileState> aside = dos::GetFileState(step.aside);
    rebuild::AsideEvidence evidence;
    evidence.ours = aside.ok() && aside.value().owned_by_us;
    evidence.name_free = true;
    const auto to = renamed.find(step.home);
    const std::string new_name = to != renamed.end() ? to->second : step.home;
    for (const std::string& twin : {step.home, HeldPath(step.home), new_name}) {
      if (rebuild::Probe(twin) == rebuild::Presence::Absent) continue;
      evidence.name_free = false;
      const dos::Result<dos::FileState> state = dos::GetFileState(twin);
      if (!evidence.ours || !state.ok() || !state.value().owned_by_us || !state.value().regular)
        continue;
      if (rebuild::CompareFiles(step.aside, twin) != rebuild::Comparison::Identical) continue;
      evidence.identical_twin = true;
      step.twin = twin;
      evidence.one_file_twice =
          evidence.one_file_twice ||
          (dos::RenameCanLeaveTwoEntries() && aside.value().size > 0 &&
           aside.value().born_ns != 0 && aside.value().born_ns == state.value().born_ns);
    }
    step.action = rebuild::DecideAside(evidence);
    steps.push_back(std::move(step));
  }
  return steps;
}

// Deletes `doomed` once `keeper`, which holds everything it holds, is on the disk: a
// failed commit deletes nothing. The routines' error, 0 when both went through.
ErrorCode DeleteOnceKept(const std::string& doomed, const std::string& keeper) {
  ErrorCode error = 0;
  FileCommit(keeper, error);
  if (error == 0) FileDelete(doomed, error);
  return error;
}

// Carries out the aside steps; the lines of those that stay go to `notes`. The error of
// a commit that failed, after which nothing more is done; None when all went to disk.
dos::DosError CarryAside(rebuild::Mover& mover, const std::vector<AsideStep>& steps,
                         rebuild::Notes& notes) {
  dos::DosError unsaved = dos::DosError::None;
  for (const AsideStep& step : steps) {
    if (unsaved != dos::DosError::None) return unsaved;
    ErrorCode error = 0;
    switch (step.action) {
      case rebuild::AsideAction::Drop:
        error = DeleteOnceKept(step.aside, step.twin);
        if (error == 0) {
          unsaved = dos::CommitDirectory(kAsideDirectory);
          continue;
        }
        break;
      case rebuild::AsideAction::MoveHome: {
        const rebuild::MoveOutcome moved =
            mover.Move(step.aside, step.home, rebuild::IfSourceStays::KeepBoth);
        unsaved = moved.unsaved;
        if (moved.result == rebuild::MoveResult::Moved) continue;
        error = moved.error;
        break;
      }
      case rebuild::AsideAction::Leave:
      case rebuild::AsideAction::NeedsCheck: break;
    }
    notes.Add(
        rebuild::Printable(step.aside) + " stays where an interrupted run set it aside: " +
        (error != 0
             ? "it could not be moved: " + rebuild::InWords(error)
             : std::string(
                   "a different file has its name; compare the two and keep the one you want")));
  }
  if (rebuild::Probe(kAsideDirectory) == rebuild::Presence::Present)
    (void)dos::RemoveDirectory(kAsideDirectory);
  return unsaved;
}

// What one step did: why the held file stays (nothing when it is home or dropped), and
// the commit's error when the step took effect but could not be committed.
struct Carried {
  std::optional<std::string> stays;
  dos::DosError unsaved = dos::DosError::None;
};

Carried Moved(const rebuild::MoveOutcome& moved, std::string why_not) {
  if (moved.result == rebuild::MoveResult::Moved) return {std::nullopt, moved.unsaved};
  return {std::move(why_not), moved.unsaved};
}

Carried Carry(rebuild::Mover& mover, const Step& step) {
  switch (step.action) {
    case RecoveryAction::MoveHome: {
      const rebuild::MoveOutcome moved =
          mover.Move(step.held, step.home, rebuild::IfSourceStays::KeepBoth);
      return Moved(moved, moved.result == rebuild::MoveResult::BothKept
                              ? "it is home, but its held copy could not be deleted"
                              : "it could not be moved home: " + rebuild::InWords(moved.error));
    }
    case RecoveryAction::DropHeld:
      if (const ErrorCode error = DeleteOnceKept(step.held, step.home); error != 0)
        return {"it could not be dropped: " + rebuild::InWords(error)};
      return {std::nullopt, dos::CommitDirectory(kHoldingDirectory)};
    case RecoveryAction::ReplaceTwin: {
      // The held file is the longer one. It is on the disk before the cut-off twin goes,
      // and the twin goes before the held file takes its name: no overwrite, and at
      // every instant the complete copy exists.
      const ErrorCode error = DeleteOnceKept(step.home, step.held);
      if (error != 0 || rebuild::Probe(step.home) != rebuild::Presence::Absent)
        return {"its cut-off twin could not be replaced: " + rebuild::InWords(error)};
      const rebuild::MoveOutcome moved =
          mover.Move(step.held, step.home, rebuild::IfSourceStays::KeepBoth);
      return Moved(moved, "it could not be moved home: " + rebuild::InWords(moved.error));
    }
    case RecoveryAction::Conflict:
    case RecoveryAction::Leave:
    case RecoveryAction::NeedsCheck: return {step.why};
  }
  return {step.why};
}

// The recovery refuses: the notes so far and the sentence that ends them travel with
// the failure to the driver's report, which says them. The report's address is the
// refusing statement.
Failure Refuse(rebuild::Notes& notes, RuntimeError error, std::string sentence,
               std::source_location where = std::source_location::current()) {
  notes.Add(std::move(sentence));
  return FailSaying(error, notes.Take(), where);
}

}  // namespace

Outcome<Recovery> RecoverHoldingDirectory(dos::Console& console, HeldFolders folders,
                                          std::string_view folder, const RenamedHome& renamed) {
  rebuild::Notes notes;
  // Placeholders are kovalin's own: an interrupted run's never reach the listing.
  if (const int left = rebuild::RemoveLeftPlaceholders(); left > 0) {
    return Refuse(
        notes, RuntimeError::PathFileAccessError,
        rebuild::InFolder(
            folder, std::to_string(left) +
                        " placeholders that an interrupted run left (ZK000001.KVS and on) could "
                        "not be deleted: delete them, then run kovalin again; nothing was moved"));
  }
  const rebuild::HoldingProbe found = rebuild::ExamineHoldingDirectory();
  switch (found.state) {
    case rebuild::HoldingState::Absent:
    case rebuild::HoldingState::EmptyDirectory: return Recovery::Done;
    case rebuild::HoldingState::NotADirectory:
      return Refuse(
          notes, RuntimeError::PathFileAccessError,
          rebuild::InFolder(folder, "zk_temp exists and is not a directory; nothing was moved"));
    case rebuild::HoldingState::Unexamined:
      return Refuse(notes, RuntimeError::PathFileAccessError,
                    rebuild::InFolder(folder, rebuild::UnexaminedNote(found.why)));
    case rebuild::HoldingState::OnAnotherVolume:
      return Refuse(notes, RuntimeError::PathFileAccessError,
                    rebuild::InFolder(folder, rebuild::AnotherVolumeNote()));
    case rebuild::HoldingState::DirectoryWithEntries: break;
  }
  const auto entries = dos::ListDirectory(kHoldingDirectory);
  if (!entries.ok()) {
    return Refuse(notes, RuntimeError::PathFileAccessError,
                  rebuild::InFolder(
                      folder, "the holding directory zk_temp cannot be read; nothing was moved"));
  }

  std::vector<std::string> list_items = ReadItems(rebuild::ReadText(kListFileName, kListFileLimit));
  for (std::string& item : ReadItems(rebuild::ReadText(HeldPath(kListFileName), kListFileLimit))) {
    list_items.push_back(std::move(item));
  }

  const rebuild::RunWindow run = InterruptedRun();
  const std::vector<AsideStep> aside = PlanAside(renamed);
  std::vector<Step> steps;
  for (const dos::DirectoryEntry& entry : entries.value()) {
    // The aside directory is the run's own, never a folder to bring home.
    if (EqualsIgnoringCase(entry.name, kHoldingDirectory)) continue;
    steps.push_back(Plan(entry, list_items, run, folders, renamed));
  }

  // What the medium holds after a power cut is checked before anything moves.
  bool needs_check = false;
  for (const AsideStep& step : aside) {
    if (step.action != rebuild::AsideAction::NeedsCheck) continue;
    needs_check = true;
    notes.Add(rebuild::Printable(step.aside) + " is not taken for a complete copy: it and " +
              rebuild::Printable(step.home) + " are two entries of one file on the same clusters");
  }
  for (const Step& step : steps) {
    if (step.action != RecoveryAction::NeedsCheck) continue;
    needs_check = true;
    notes.Add(rebuild::Printable(step.held) + " is not taken for a complete copy: " + step.why);
  }
  if (needs_check) {
    const dos::FileSystemFacts* const facts = dos::CurrentFileSystem();
    const std::string repair(facts != nullptr && !facts->repair.empty() ? facts->repair
                                                                        : "fsck.fat -a");
    return Refuse(notes, RuntimeError::DiskMediaError,
                  rebuild::InFolder(folder,
                                    "the volume needs a check first (a power cut or a pulled "
                                    "medium can leave entries like these): run " +
                                        repair +
                                        " on it while it is not mounted, then run kovalin again; "
                                        "nothing was moved"));
  }

  bool conflict = false;
  for (const Step& step : steps) {
    if (step.action != RecoveryAction::Conflict) continue;
    conflict = true;
    notes.Add(rebuild::Printable(step.held) + " and " + rebuild::Printable(step.home) +
              " are two different files (" + step.why +
              "): choose which to keep and delete or rename the other");
  }
  if (conflict) {
    return Refuse(notes, RuntimeError::FileAlreadyExists,
                  rebuild::InFolder(folder,
                                    "an interrupted run left files in zk_temp that clash with "
                                    "files here; nothing was moved"));
  }

  // Held files come home by rename, or by copy where a rename between folders can lose
  // the file (and then the held file is the only copy).
  rebuild::Mover mover(rebuild::MethodHere(MoveMethod::Rename).method);
  rebuild::Mover folder_mover(MoveMethod::RenameOnly);
  if (const dos::DosError unsaved = CarryAside(mover, aside, notes);
      unsaved != dos::DosError::None) {
    return Refuse(notes, RuntimeError::DeviceIoError,
                  "a file set aside by an interrupted run was handled, but the change could not "
                  "be written to the disk: " +
                      rebuild::InWords(dos::Code(unsaved)) +
                      "; nothing more was moved: run kovalin again once the medium takes writes");
  }
  int home = 0;
  int dropped = 0;
  int held = 0;
  for (const Step& step : steps) {
    const Carried carried = Carry(step.kind == ItemKind::Folder ? folder_mover : mover, step);
    // Nothing more moves once a change could not be committed.
    if (carried.unsaved != dos::DosError::None) {
      return Refuse(notes, RuntimeError::DeviceIoError,
                    rebuild::Printable(step.held) +
                        (step.action == RecoveryAction::DropHeld ? " was dropped (its twin is home)"
                                                                 : " was brought home") +
                        ", but the change could not be written to the disk: " +
                        rebuild::InWords(dos::Code(carried.unsaved)) +
                        "; nothing more was moved: run kovalin again once the medium takes writes");
    }
    if (!carried.stays) {
      (step.action == RecoveryAction::DropHeld ? dropped : home) += 1;
      // An empty entry is what a cut leaves of a renamed file whose size never reached the
      // medium; the file may have been empty all along, but the user is told.
      if (step.action == RecoveryAction::MoveHome && step.empty) {
        notes.Add(
            rebuild::Printable(step.home) +
            " came home empty: if it was not empty before, a power "
            "cut lost its data, and a check of the volume may find it as a lost cluster chain");
      }
    } else {
      held += 1;
      notes.Add(rebuild::Printable(step.held) +
                " stays in the holding directory: " + *carried.stays);
    }
  }
  if (home + dropped > 0) {
    notes.Add("an interrupted run left files in zk_temp: " + std::to_string(home) +
              " brought home, " + std::to_string(dropped) + " held duplicates dropped");
  }
  // A full FAT12/16 root: the list file could not be made either, so the run stops
  // here with the files it could not bring home still safe in zk_temp.
  if (held > 0 && !rebuild::Placer().HasRoomFor(kListFileName)) {
    notes.Add(std::to_string(held) +
              " files are still in zk_temp: the directory has no free entry "
              "for them. Move some files of this directory into a folder (or mount the volume with "
              "shortname=winnt, which keeps lower-case 8.3 names in one entry), then run kovalin "
              "again to bring them home; nothing else was done");
    notes.Flush(console);
    return Recovery::HeldForWantOfRoom;
  }
  if (rebuild::ProbeHoldingDirectory() == rebuild::HoldingState::EmptyDirectory) {
    (void)dos::RemoveDirectory(kHoldingDirectory);  // removes an empty directory only
  }
  notes.Flush(console);
  return Recovery::Done;
}

}  // namespace kovalin
