#pragma once
// Files kovalin keeps for the user outside the volume it orders: in the user's state
// folder ($XDG_STATE_HOME/kovalin, else ~/.local/state/kovalin), one per folder of a
// volume, written whole and committed before the run relies on them.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/expected.h"

namespace kovalin::dos {

// Why a state file could not be used, in the host's words.
struct StateError {
  std::string why;
};

// Pure: the state folder from the environment's values ("" where unset); nothing when
// neither names an absolute folder.
std::optional<std::string> StateFolderOf(std::string_view xdg_state_home, std::string_view home);

// The state file of the current directory for `kind` ("names"): under the volume's
// identity (its UUID as udev names it, else its device numbers) and the folder's path
// inside the volume.
Expected<std::string, StateError> StateFileHere(std::string_view kind);

// The file's bytes; nothing when there is no such file.
Expected<std::optional<std::string>, StateError> ReadStateFile(const std::string& path);

// Written beside, committed, renamed over the old, and the folder committed: a cut
// leaves the old file or the new, whole.
Expected<std::monostate, StateError> WriteStateFile(const std::string& path,
                                                    std::string_view bytes);

// Removed and the folder committed; no file is no error.
Expected<std::monostate, StateError> RemoveStateFile(const std::string& path);

}  // namespace kovalin::dos
