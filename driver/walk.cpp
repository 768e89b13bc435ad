// The walk of --recursive: the action in the directory given, then in each folder below
// it, entered by one component and left to the very directory held.
#include "driver/walk.h"

#include <algorithm>

#include "driver/arrange.h"
#include "driver/exit_code.h"
#include "driver/output.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "platform/run_signals.h"
#include "sort/junk.h"

namespace kovalin {

int WalkFrom(const std::string& path, const CommandLine& line, const DirectoryAction& action,
             const std::function<void(std::string_view)>& say) {
  std::vector<std::string> folders;
  int worst = action(path, folders);
  if (line.walk != Walk::Recursive) return worst;
  const dos::Result<std::vector<dos::DirectoryEntry>> listed = dos::ListDirectory("");
  const dos::Result<dos::HeldDirectory> held = dos::HeldDirectory::HoldCurrent();
  if (!listed.ok() || !held.ok()) {
    say("kovalin: " + Shown(path) + ": its folders cannot be listed; they are not ordered\n");
    return std::max(worst, Code(Exit::Usage));
  }
  for (const std::string& folder : FoldersOf(listed.value())) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  }
  const dos::NameCase name_case = dos::CurrentNameCase();
  for (const std::string& folder : folders) {
    // A stop ends the walk after the directory in hand: no folder is touched after it.
    if (dos::StopRequested()) break;
    // An excluded folder keeps its entry and is not entered either.
    if (Excluded(line.exclude, folder, name_case)) continue;
    // Nor is what an operating system keeps for itself (an index, a trash, restore
    // points) ordered inside; a listing shows it all, as a player counts it.
    if (line.action != Action::List && line.ordering.junk != JunkPlace::Keep &&
        IsJunk(folder, ItemKind::Folder)) {
      continue;
    }
    const std::string below = path == "." ? folder : path + "/" + folder;
    const dos::DosError entered = dos::EnterSubdirectory(folder);
    if (entered == dos::DosError::NotSameDevice) {
      say("kovalin: " + Shown(below) +
          ": another file system is mounted there; it is not entered\n");
      continue;
    }
    if (entered != dos::DosError::None) {
      say("kovalin: " + Shown(below) + ": cannot be entered (DOS error " +
          std::to_string(dos::Code(entered)) + "); it is not ordered\n");
      worst = std::max(worst, Code(Exit::Usage));
      continue;
    }
    worst = std::max(worst, WalkFrom(below, line, action, say));
    if (held.value().Return() != dos::DosError::None) {
      say("kovalin: cannot return to " + Shown(path) + "; the walk stops here\n");
      return std::max(worst, Code(Exit::Usage));
    }
  }
  return worst;
}

}  // namespace kovalin
