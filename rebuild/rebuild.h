#pragma once
// The rebuild: the recovery of what an interrupted run left, the two passes over the sorted
// table, and what they report.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include "core/failure.h"
#include "core/file_table.h"
#include "core/fixed_names.h"
#include "core/move_method.h"
#include "core/progress_style.h"

namespace kovalin {
namespace dos {
class Console;
}
namespace rebuild {
struct ProgressRun;  // rebuild/progress.h
}

// What the run left for the user to see to; the driver turns it into the exit code.
enum class RebuildResult {
  Complete,             // every listed file in table order (or the volume cannot show it)
  FilesKeptTheirPlace,  // complete, but files kept their place (each named on stderr)
  OrderNotMade,         // complete, but the directory does not list them in table order
  OrderUnverified,      // complete, but the volume shows neither its order nor its entries' places
  FilesLeftInHoldingDirectory,  // files still wait in zk_temp
  Refused,              // nothing was moved: the directory cannot hold the files written back
  ChangesNotCommitted,  // every file moved, but the volume's last commit failed
  // Stopped before the first file moved: the list file and the empty zk_temp are gone,
  // the directory is as it was (the caller says so).
  StoppedBeforeMoving,
};

// What the recovery left: nothing in the way of the run, or files still held because
// the directory (a full FAT12/16 root) has no room for them and none for the list file.
enum class Recovery { Done, HeldForWantOfRoom };

// What the recovery does with a folder in the holding directory: only a run that orders
// folders moves them, so only such a run brings one home.
enum class HeldFolders { Leave, BringHome };

// The one line a stopped run ends with: what stopped it (Ctrl-C, SIGTERM), where, and
// that the next run finishes the order.
enum class StopPoint { BeforeMoving, AfterFileInHand };
std::string StoppedLine(StopPoint where);

// Before anything is touched: a kovalin.map that is not the list file of an interrupted
// run or that a run may not write (more than one link, not a regular file, not the
// running user's), and in a folder that others can write, a zk_temp that is not the
// running user's. The line that says why the run refuses (ending in "; nothing was
// done") and the run's error, or nothing.
struct LeftoverRefusal {
  std::string line;
  RuntimeError error;
};
std::optional<LeftoverRefusal> FindLeftoverRefusal();

// An interrupted renumbering's names: old name -> the new one it was being given.
using RenamedHome = std::map<std::string, std::string>;

// Before the listing: brings home the files of a holding directory that an interrupted
// run left behind, without ever removing the only complete copy of a file. `folder`
// names the directory in a refusal ("" for none). A file of `renamed` whose old name is
// gone comes home under its new name (a copy made there is its twin).
Outcome<Recovery> RecoverHoldingDirectory(dos::Console& console,
                                          HeldFolders folders = HeldFolders::Leave,
                                          std::string_view folder = {},
                                          const RenamedHome& renamed = {});

// Deletes the list file: a run that gives up before anything moved leaves the directory
// as a rerun starts from, and a run that ends has no use for it.
void DropListFile();

// What a rebuild made of the directory, for the summary of kovalin's own options: the
// user's entries that came back in order, and those that kept their place.
struct RebuildCounts {
  int ordered = 0;
  int kept = 0;
};

// Moves every listed file into the holding directory and back in table order,
// showing its progress in the given style; `counts`, where given, gets what it made;
// `folder` names the directory in a refusal ("" for none). A file named in `new_names`
// (its name on disk -> the new one) comes home under its new name. `shared`, where
// given, is the status line's run that outlasts this directory (a walk's).
Outcome<RebuildResult> RebuildDirectory(dos::Console& console, FileTable& table, const Counter& n,
                                        MoveMethod method, ProgressStyle style = {},
                                        RebuildCounts* counts = nullptr,
                                        std::string_view folder = {},
                                        const std::map<std::string, std::string>& new_names = {},
                                        rebuild::ProgressRun* shared = nullptr);

}  // namespace kovalin
