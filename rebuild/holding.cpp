// The holding directory as the run finds it: absent, empty, holding entries, not a
// directory, on another volume, or not to be examined.
#include "rebuild/holding.h"

#include <string>

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/ascii_case.h"
#include "core/fixed_names.h"
#include "platform/files.h"

namespace kovalin::rebuild {

using dos::DosError;

std::string UnexaminedNote(DosError why) {
  if (why == DosError::InsufficientMemory) {
    return "memory ran out while zk_temp was looked for; nothing was moved";
  }
  return "zk_temp could not be looked for (DOS error " + std::to_string(dos::Code(why)) +
         "); nothing was moved";
}

std::string AnotherVolumeNote() {
  return "zk_temp is a mount point or lies on another volume: files held there would leave this "
         "one, "
         "and be lost with it; unmount it or remove it, then run kovalin again; nothing was moved";
}

HoldingPlace PlaceOfHolding(const dos::FileState& directory, const dos::FileState& held) {
  if (held.mount_root || held.device != directory.device) return HoldingPlace::AnotherVolume;
  // A bind mount of this very volume shows the same device under another mount.
  if (held.mount != 0 && directory.mount != 0 && held.mount != directory.mount)
    return HoldingPlace::AnotherVolume;
  return HoldingPlace::OwnVolume;
}

HoldingProbe ExamineHoldingDirectory() {
  const auto unexamined = [](DosError error) {
    return HoldingProbe{HoldingState::Unexamined, error};
  };
  const auto found = [](HoldingState state) { return HoldingProbe{state, DosError::None}; };
  const dos::Result<std::uint8_t> attributes = dos::GetAttributes(kHoldingDirectory);
  const dos::Result<std::vector<dos::DirectoryEntry>> here = dos::ListDirectory("");
  if (!here.ok()) return unexamined(here.error());
  // The kind as the directory lists it: a link or a FIFO is never taken for a directory.
  const dos::DirectoryEntry* listed = nullptr;
  if (here.ok()) {
    for (const dos::DirectoryEntry& e : here.value()) {
      if (e.name == kHoldingDirectory) listed = &e;
    }
    if (listed == nullptr && attributes.ok()) {
      // A file system that folds case finds "ZK_TEMP" under "zk_temp".
      for (const dos::DirectoryEntry& e : here.value()) {
        if (EqualsIgnoringCase(e.name, kHoldingDirectory)) listed = &e;
      }
    }
  }
  if (!attributes.ok()) {
    const bool not_found = attributes.error() == DosError::FileNotFound ||
                           attributes.error() == DosError::PathNotFound;
    // 5: an entry that is neither file nor directory (a link, a FIFO).
    if (!not_found && attributes.error() != DosError::AccessDenied) {
      return unexamined(attributes.error());
    }
    return found(not_found && listed == nullptr ? HoldingState::Absent
                                                : HoldingState::NotADirectory);
  }
  if ((attributes.value() & dos::attr::Directory) == 0) return found(HoldingState::NotADirectory);
  if (listed == nullptr || listed->kind != dos::EntryKind::Directory)
    return found(HoldingState::NotADirectory);
  const dos::Result<dos::FileState> here_state = dos::GetFileState("");
  const dos::Result<dos::FileState> held_state = dos::GetFileState(kHoldingDirectory);
  if (!here_state.ok()) return unexamined(here_state.error());
  if (!held_state.ok()) return unexamined(held_state.error());
  if (PlaceOfHolding(here_state.value(), held_state.value()) == HoldingPlace::AnotherVolume) {
    return found(HoldingState::OnAnotherVolume);
  }
  const dos::Result<std::vector<dos::DirectoryEntry>> inside =
      dos::ListDirectory(kHoldingDirectory);
  if (!inside.ok()) return unexamined(inside.error());
  return found(inside.value().empty() ? HoldingState::EmptyDirectory
                                      : HoldingState::DirectoryWithEntries);
}

HoldingState ProbeHoldingDirectory() { return ExamineHoldingDirectory().state; }

}  // namespace kovalin::rebuild
