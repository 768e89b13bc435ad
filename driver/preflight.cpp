// The one list of refusals before anything is listed or moved, for the run and the dry
// run, and the way both tell them.
#include "driver/preflight.h"

#include <algorithm>

#include "core/fixed_names.h"
#include "driver/dry_run.h"
#include "driver/output.h"
#include "driver/volume_check.h"
#include "platform/directories.h"
#include "platform/volume.h"
#include "rebuild/holding.h"
#include "rebuild/mover.h"
#include "rebuild/msdos_check.h"
#include "rebuild/notes.h"
#include "rebuild/placement_steps.h"
#include "rebuild/probe.h"
#include "rebuild/rebuild.h"
#include "rebuild/volume_room.h"

namespace kovalin {
namespace {

// Named in every run, the one with no options too: nothing of the DOS utility's is said.
std::optional<Refusal> OwnOrderRefusal(OwnOrderVolumes own_order, const std::string& where) {
  // RunAnyway settles the question before the volume is examined at all.
  if (own_order == OwnOrderVolumes::RunAnyway) return std::nullopt;
  const dos::Result<dos::VolumeFacts> volume = dos::ExamineCurrentDirectory();
  // A volume whose examination fails is let through: this refusal needs a positive finding of
  // OwnOrder.
  if (!volume.ok() || JudgeVolume(volume.value()) != OrderKeeping::OwnOrder) return std::nullopt;
  return Refusal{rebuild::InFolder(Shown(where), OwnOrderSentence(volume.value())), Exit::OwnOrder,
                 RefusalNaming::InSentence, Telling::EachFolder, Reach::WholeWalk};
}

// The run without options fails on such a directory as it always has, with its report.
std::optional<Refusal> UnwritableRefusal(const RunOptions& options, const std::string& where) {
  if (options.progress.screen != Screen::Own) return std::nullopt;
  std::optional<std::string> line = UnwritableLine(where);
  if (!line) return std::nullopt;
  return Refusal{std::move(*line), Exit::Refused, RefusalNaming::InSentence, Telling::EachFolder,
                 Reach::WholeWalk};
}

// Whether the run would rename a folder between this directory and zk_temp: one that
// is ordered here, or one an interrupted run left held.
bool FoldersWouldMove(const RunOptions& options, const std::vector<dos::DirectoryEntry>& here) {
  // With folders that stay, the answer is no before either the entries or zk_temp are looked at.
  if (options.ordering.folders == FolderPlace::Stay) return false;
  const dos::NameCase name_case = dos::CurrentNameCase();
  for (const std::string& folder : FoldersOf(here)) {
    // One folder the excludes do not cover is enough; the match uses the name case in force here,
    // so that an exclude covers the same folders as the volume's own names would.
    if (!Excluded(options.exclude, folder, name_case)) return true;
  }
  // Folders left in zk_temp count even when every folder here is excluded, since the recovery
  // would rename them back. A zk_temp that is absent or cannot be listed counts as holding none.
  const auto held = dos::ListDirectory(kHoldingDirectory);
  return held.ok() && !FoldersOf(held.value()).empty();
}

// Asks FolderMoveRefusalHere with the answer of FoldersWouldMove. The refusal is marked
// OncePerRun, so in a walk RefusalTeller gathers the directories that share its sentence and tells
// them in one line at Finish.
std::optional<Refusal> FolderRefusal(const RunOptions& options,
                                     const std::vector<dos::DirectoryEntry>& here) {
  std::optional<std::string> line = rebuild::FolderMoveRefusalHere(FoldersWouldMove(options, here));
  if (!line) return std::nullopt;
  return Refusal{std::move(*line), Exit::Refused, RefusalNaming::FolderInFront,
                 Telling::OncePerRun};
}

// Both refusals end in a RuntimeError instead of an Exit, which makes EndsWithReport true for
// them. Any other state of zk_temp, absent included, passes.
std::optional<Refusal> HoldingRefusal() {
  switch (rebuild::ProbeHoldingDirectory()) {
    case rebuild::HoldingState::NotADirectory:
      return Refusal{"zk_temp exists and is not a directory; nothing was moved",
                     RuntimeError::PathFileAccessError};
    case rebuild::HoldingState::OnAnotherVolume:
      return Refusal{rebuild::AnotherVolumeNote(), RuntimeError::PathFileAccessError};
    default: return std::nullopt;
  }
}

// What the run makes before the first file moves must fit: a fixed root's entries, and
// the volume's free clusters for the list file and zk_temp.
std::optional<Refusal> RoomRefusal(const RunOptions& options,
                                   const std::vector<dos::DirectoryEntry>& here) {
  // The room for directory entries is asked first; where it is short, the free clusters are not
  // looked at.
  if (const rebuild::RoomCheck room = rebuild::CheckRoomBeforeListing(); room.missing > 0)
    return Refusal{rebuild::NoRoomLine(room), Exit::Refused};
  // The list file is sized as if it were already among the entries: with five entries and no list
  // file here, ListingBytes gets six. The copy serves the size alone, and CheckVolumeRoomHere
  // still gets the entries as they really are.
  std::vector<dos::DirectoryEntry> listed = here;
  if (std::none_of(listed.begin(), listed.end(),
                   [](const dos::DirectoryEntry& entry) { return entry.name == kListFileName; }))
    listed.push_back({std::string(kListFileName), dos::EntryKind::File});
  const rebuild::VolumeRoom room = rebuild::CheckVolumeRoomHere(
      here, ListingBytes(listed).size(), rebuild::MethodHere(options.method).method,
      options.ordering.folders != FolderPlace::Stay);
  if (room.missing > 0) return Refusal{rebuild::FullVolumeLine(room), Exit::Refused};
  return std::nullopt;
}

// "A", "A and B", "A, B and C", "A, B, C and 4 more folders".
std::string FolderList(const std::vector<std::string>& folders) {
  constexpr std::size_t kNamed = 3;
  std::string list;
  // Up to four folders are named in full; from five on, three are named and the rest counted.
  // Seven give "A, B, C and 4 more folders". At least two are thus left over whenever any are
  // counted, so the plural "folders" fits.
  const std::size_t named = folders.size() > kNamed + 1 ? kNamed : folders.size();
  for (std::size_t k = 0; k < named; ++k) {
    // " and " goes before the very last folder, which this loop reaches only when all are named; a
    // shortened list gets its " and " from the count below.
    if (k > 0) list += k + 1 == folders.size() ? " and " : ", ";
    list += folders[k];
  }
  if (named < folders.size())
    list += " and " + std::to_string(folders.size() - named) + " more folders";
  return list;
}

}  // namespace

// A RuntimeError is turned into its exit code by ExitCodeOf; the other alternative goes to the
// Code overload for Exit, so this is no recursion.
int Code(const Refusal& refusal) {
  if (const RuntimeError* error = std::get_if<RuntimeError>(&refusal.end))
    return ExitCodeOf(*error);
  return Code(std::get<Exit>(refusal.end));
}

bool EndsWithReport(const Refusal& refusal) {
  return std::holds_alternative<RuntimeError>(refusal.end);
}

std::string RefusalWhere(const CommandLine& line, Screen screen, const std::string& path) {
  if (screen != Screen::Own) return {};
  // "." is replaced by the current directory's name only when no directory was given; a "." typed
  // on the command line is shown as typed.
  return path == "." && !line.directory ? Shown(dos::CurrentDirectoryName()) : Shown(path);
}

// Paths below the top come back unchanged. At the top, a given directory is returned as it was
// written, and without one the current directory's name stands in for ".". Unlike RefusalWhere,
// the result does not go through Shown.
std::string NamedDirectory(const CommandLine& line, const std::string& path) {
  if (path != line.directory.value_or(".")) return path;
  return line.directory ? *line.directory : dos::CurrentDirectoryName();
}

// FolderMoveRefusalHere(true) is asked as if a folder would move, whatever the directory holds.
// Call this before RefusalBeforeRecovery on the same options: once folders are set to Stay,
// FoldersWouldMove is false and FolderRefusal has nothing to refuse. A second call on the same
// options returns nothing, which keeps the line from being said twice.
std::optional<std::string> FolderFallbackHere(RunOptions& options) {
  if (options.folder_fallback != FolderFallback::Stay ||
      options.ordering.folders == FolderPlace::Stay || !rebuild::FolderMoveRefusalHere(true)) {
    return std::nullopt;
  }
  options.ordering.folders = FolderPlace::Stay;
  return "folders keep their places: on exFAT under the kernel's exfat driver a folder cannot be "
         "moved safely (a power cut while one is renamed can lose it); the files in every folder "
         "are ordered, and --unmount orders the folders too";
}

// zk_temp itself is passed over here, so a caller to whom a leftover one matters must probe for
// it, as RefusalBeforeListing does. Entries that are neither files nor directories do not count
// either.
bool NothingToOrder(const RunOptions& options) {
  const dos::Result<std::vector<dos::DirectoryEntry>> here = dos::ListDirectory("");
  if (!here.ok()) return false;
  for (const dos::DirectoryEntry& entry : here.value()) {
    if (entry.kind == dos::EntryKind::File && entry.name != kListFileName) return false;
    if (entry.kind == dos::EntryKind::Directory && entry.name != kHoldingDirectory &&
        options.ordering.folders != FolderPlace::Stay) {
      return false;
    }
  }
  return true;
}

// The checks run from the volume down to the single directory, and the first that holds is
// returned. The order decides which sentence and exit code the user gets where several hold, so
// moving a check changes what is told.
std::optional<Refusal> RefusalBeforeRecovery(const RunOptions& options, OwnOrderVolumes own_order,
                                             const std::string& where) {
  if (std::optional<Refusal> refusal = OwnOrderRefusal(own_order, where)) return refusal;
  if (std::optional<Refusal> refusal = UnwritableRefusal(options, where)) return refusal;
  // Nothing may move, the recovery's files included, on a volume whose long names the
  // driver cannot see.
  if (std::optional<std::string> line = rebuild::VolumeRefusalHere())
    return Refusal{std::move(*line), Exit::Refused, RefusalNaming::FolderInFront,
                   Telling::EachFolder, Reach::WholeWalk};
  const dos::Result<std::vector<dos::DirectoryEntry>> listed = dos::ListDirectory("");
  // A directory that cannot be listed is taken as empty; FolderRefusal can still find folders in
  // zk_temp.
  const std::vector<dos::DirectoryEntry> here =
      listed.ok() ? listed.value() : std::vector<dos::DirectoryEntry>{};
  if (std::optional<Refusal> refusal = FolderRefusal(options, here)) return refusal;
  if (const std::optional<LeftoverRefusal> left = FindLeftoverRefusal())
    return Refusal{left->line, left->error};
  return HoldingRefusal();
}

std::optional<Refusal> RefusalBeforeListing(const RunOptions& options) {
  // Under kovalin's own options a directory with nothing to order is left as it is, so
  // it needs no room.
  if (options.progress.screen == Screen::Own && NothingToOrder(options) &&
      rebuild::Probe(kHoldingDirectory) == rebuild::Presence::Absent) {
    return std::nullopt;
  }
  // Listed afresh instead of reusing the entries seen before the recovery, which may have moved
  // files back in between.
  const dos::Result<std::vector<dos::DirectoryEntry>> listed = dos::ListDirectory("");
  return RoomRefusal(options, listed.ok() ? listed.value() : std::vector<dos::DirectoryEntry>{});
}

// A sentence that names its directory itself ignores `where`. A refusal told OncePerRun therefore
// needs FolderInFront, or the folders gathered for it would not appear.
std::string RefusalTeller::Line(const Refusal& refusal, std::string_view where) const {
  if (refusal.naming == RefusalNaming::InSentence)
    return "kovalin: " + prefix_ + refusal.sentence + "\n";
  return "kovalin: " + rebuild::InFolder(where, prefix_ + refusal.sentence) + "\n";
}

// The code is returned at once even when the line is held back, so the caller can settle its exit
// code without waiting for Finish.
int RefusalTeller::Tell(const Refusal& refusal, const std::string& where,
                        const std::function<void(std::string_view)>& say) {
  if (refusal.telling == Telling::EachFolder) {
    say(Line(refusal, where));
    return Code(refusal);
  }
  // Refusals are grouped by sentence alone: the first one is kept, and later ones add just their
  // folder. Two refusals with equal sentences but different ends would be told as the first.
  const auto same = std::find_if(held_.begin(), held_.end(), [&](const Held& held) {
    return held.refusal.sentence == refusal.sentence;
  });
  if (same == held_.end()) {
    held_.push_back({refusal, {where}});
  } else {
    same->folders.push_back(where);
  }
  return Code(refusal);
}

void RefusalTeller::Finish(const std::function<void(std::string_view)>& say) {
  for (const Held& held : held_) say(Line(held.refusal, FolderList(held.folders)));
  // Emptied so that a second Finish does not repeat the lines.
  held_.clear();
}

}  // namespace kovalin
