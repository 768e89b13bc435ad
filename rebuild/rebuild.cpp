#include "rebuild/rebuild.h"

#include <array>
#include <map>
#include <string>
#include <vector>

#include "filesvc/filesvc.h"
#include "listing/listing.h"
#include "platform/console.h"
#include "platform/files.h"
#include "rebuild/file_ops.h"
#include "rebuild/names.h"
#include "rebuild/notes.h"
#include "rebuild/progress.h"

namespace kovalin {

namespace {

using rebuild::MoveResult;

constexpr std::string_view kMakeHoldingDirectory = "md zk_temp >nul";
constexpr std::string_view kRemoveHoldingDirectory = "deltree -y zk_temp >nul";

// Where an entry's file is, as far as this run moved it.
enum class EntryState : unsigned char { InPlace, Held, Home };

std::string ErrorText(ErrorCode error) { return "DOS error " + std::to_string(error); }

// Step 8: the tree removal runs only on a holding directory with nothing in it, so no
// file in it can be the only copy of a user's file.
Outcome<RebuildResult> RemoveHoldingDirectory(dos::Console& console, rebuild::Notes& notes,
                                              const std::map<std::string, std::string>& why_held) {
  const auto inside = dos::ListDirectory(kHoldingDirectory);
  if (!inside.ok()) {
    notes.Add("the holding directory zk_temp cannot be read (" + ErrorText(dos::Code(inside.error())) +
              "), so it is kept as it is");
    return RebuildResult::FilesLeftInHoldingDirectory;
  }
  if (!inside.value().empty()) {
    for (const dos::DirectoryEntry& entry : inside.value()) {
      const auto reason = why_held.find(entry.name);
      notes.Add("zk_temp\\" + rebuild::Printable(entry.name) + " is left in the holding directory" +
                (reason != why_held.end() ? " (" + reason->second + ")" : ""));
    }
    notes.Add("the holding directory zk_temp is kept: move the files named above back by hand, "
              "or run kovalin again to bring them home");
    return RebuildResult::FilesLeftInHoldingDirectory;
  }
  if (const Status removed = RunCommand(console, kRemoveHoldingDirectory); !removed.ok()) {
    return removed.failure();
  }
  if (rebuild::Probe(kHoldingDirectory) != rebuild::Presence::Absent) {
    notes.Add("the empty holding directory zk_temp could not be removed");
  }
  return RebuildResult::Complete;
}

// After the passes: does the file system now list the moved files in table order?
void CheckOrder(rebuild::Notes& notes, const std::vector<std::string>& expected) {
  if (expected.empty()) return;
  const auto listed = dos::ListDirectory("");
  if (!listed.ok()) return;
  std::vector<std::string> files;
  for (const dos::DirectoryEntry& entry : listed.value()) {
    if (entry.kind == dos::EntryKind::File) files.push_back(entry.name);
  }
  if (rebuild::ListedInOrder(files, expected)) return;
  // tmpfs, and exFAT through FUSE while mounted, list the newest entry first: there the
  // listing tells nothing of the order on disk.
  if (rebuild::ListedInOrder(std::vector<std::string>(files.rbegin(), files.rend()), expected)) {
    notes.Add("this file system lists the newest files first, so their order on disk could not "
              "be checked; nothing more was changed");
    return;
  }
  notes.Add("this file system does not list the files in the order they were written back "
            "(it keeps an order of its own), so the directory is not sorted; nothing more was changed");
}

}  // namespace

Outcome<RebuildResult> RebuildDirectory(dos::Console& console, FileTable& table, const Counter& n,
                                        MoveMethod method) {
  rebuild::Notes notes;
  const auto give_up = [&](std::string line) {
    notes.Add(std::move(line));
    notes.Flush(console);
    return Fail(RuntimeError::PathFileAccessError);
  };

  // Step 1. A holding directory still there is removed only when empty; one that holds
  // entries the recovery left (not files) is used as it is and kept at the end; a file,
  // link or FIFO of that name is never touched.
  switch (rebuild::ProbeHoldingDirectory()) {
    case rebuild::HoldingState::NotADirectory:
      return give_up("zk_temp exists and is not a directory; nothing was moved");
    case rebuild::HoldingState::EmptyDirectory:
      if (const Status removed = RunCommand(console, kRemoveHoldingDirectory); !removed.ok()) {
        return removed.failure();
      }
      break;
    case rebuild::HoldingState::DirectoryWithEntries:
    case rebuild::HoldingState::Absent:
      break;
  }

  // Step 2. Nothing moves unless the holding directory is really there. One that is
  // there already is not made again (MD would print its complaint on the screen).
  if (rebuild::ProbeHoldingDirectory() == rebuild::HoldingState::Absent) {
    if (const Status made_it = RunCommand(console, kMakeHoldingDirectory); !made_it.ok()) {
      return made_it.failure();
    }
  }
  const rebuild::HoldingState made = rebuild::ProbeHoldingDirectory();
  if (made != rebuild::HoldingState::EmptyDirectory &&
      made != rebuild::HoldingState::DirectoryWithEntries) {
    return give_up("the holding directory zk_temp could not be created; nothing was moved");
  }

  const Counter last = n;  // n is read once for each pass
  std::array<EntryState, kTableCapacity + 1> state{};
  std::map<std::string, std::string> why_held;
  rebuild::Mover mover(method);
  const auto slot_of = [](Counter i) {
    const int slot = Slot(i);
    return slot >= 1 && slot <= kTableCapacity ? slot : 0;
  };

  // Steps 3 and 4: every file into the holding directory.
  {
    rebuild::PassDisplay display(console, rebuild::kSortingLabel);
    for (Counter i = 1; i <= last; i += 1) {
      const int slot = slot_of(i);
      if (slot == 0) break;
      const std::string file_name = EntryFileName(table, slot);
      const std::string shown = rebuild::Printable(rebuild::OnDiskName(file_name));
      switch (rebuild::CheckEntryName(file_name)) {
        case rebuild::NameCheck::ReachesOutside:
          notes.Add(shown + " is not moved: the name reaches outside the directory");
          break;
        case rebuild::NameCheck::NamesAnotherFile:
          notes.Add(shown + " is not moved: the name is longer than the DOS services take");
          break;
        case rebuild::NameCheck::Movable: {
          const std::string held = rebuild::HeldName(file_name);
          const rebuild::MoveOutcome moved =
              mover.Move(rebuild::DosName(file_name), held, rebuild::IfSourceStays::DropCopy);
          switch (moved.result) {
            case MoveResult::Moved:
            case MoveResult::BothKept:  // complete in the holding directory: bring it home
              state[slot] = EntryState::Held;
              break;
            case MoveResult::Collision:
              notes.Add(shown + " keeps its place: " + rebuild::Printable(rebuild::OnDiskName(held)) +
                        " is taken (two names meet there)");
              break;
            case MoveResult::NotMoved:
              notes.Add(shown + " keeps its place: it could not be moved (" + ErrorText(moved.error) + ")");
              break;
          }
          break;
        }
      }
      display.Show(i, last);
    }
  }

  // Steps 5 and 6: every moved file back, in the same order.
  std::vector<std::string> expected_order;
  {
    rebuild::PassDisplay display(console, rebuild::kCopyingLabel);
    for (Counter i = 1; i <= last; i += 1) {
      const int slot = slot_of(i);
      if (slot == 0) break;
      if (state[slot] == EntryState::Held) {
        const std::string file_name = EntryFileName(table, slot);
        const std::string held = rebuild::HeldName(file_name);
        const rebuild::MoveOutcome moved =
            mover.Move(held, rebuild::DosName(file_name), rebuild::IfSourceStays::KeepBoth);
        const std::string held_entry = rebuild::OnDiskName(held).substr(kHoldingDirectory.size() + 1);
        // The list file is deleted at the end: it has no place in the order.
        const std::string home = rebuild::OnDiskName(file_name);
        const auto came_home = [&] {
          state[slot] = EntryState::Home;
          if (home != kListFileName) expected_order.push_back(home);
        };
        switch (moved.result) {
          case MoveResult::Moved:
            came_home();
            break;
          case MoveResult::BothKept:
            came_home();
            why_held[held_entry] = "a spare: the file is back, its held copy could not be deleted";
            break;
          case MoveResult::Collision:
            why_held[held_entry] = "its name is taken in the directory";
            break;
          case MoveResult::NotMoved:
            why_held[held_entry] = "it could not be moved back: " + ErrorText(moved.error);
            break;
        }
      }
      display.Show(i, last);
    }
  }
  if (mover.rename_refused()) {
    notes.Add("the file system refused to rename within the volume; the files it refused were copied instead");
  }

  // Step 7.
  ErrorCode ignored = 0;
  FileDelete(std::string(kListFileName), ignored);

  // Step 8.
  const Outcome<RebuildResult> result = RemoveHoldingDirectory(console, notes, why_held);
  if (result.ok()) CheckOrder(notes, expected_order);
  notes.Flush(console);
  return result;
}

}  // namespace kovalin
