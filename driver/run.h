#pragma once
// The run: the steps on one directory (recovery, listing, sort, rebuild) inside the
// run's outer shell, and its end (exit code, failure report).
#include <cstddef>
#include <optional>

#include "core/failure.h"
#include "core/move_method.h"
#include "driver/arrange.h"
#include "driver/command_line.h"
#include "platform/files.h"
#include "rebuild/rebuild.h"

namespace kovalin {
namespace dos {
class Console;
}

enum class VersionCheck { Proceed, EndSilently, TooOld };
// Below 2.0: end at once without output; below 2.10: "Requires DOS 2.10 or later".
VersionCheck CheckVersion(dos::Version version);

// The whole run on the current directory, as the program runs it when started without
// arguments (the console, the Ctrl-Break state and the critical-error handler taken
// over and put back at the end). Returns the exit code: 0 for a complete run, 1 when
// files were left in the holding directory, the failure's own code after a failure
// report.
int RunProgram(dos::Version version, MoveMethod method);

// 0 complete, 1 files left in the holding directory, 3 complete but not every file in
// table order (files kept their place, or the order was not made: a file system that
// keeps its own order run on with --force included).
int ExitCode(RebuildResult result);

// Whether every entry the run would move already stands in its order on disk, as the
// dry run plans it: then nothing is made, written or moved. Not where an interrupted run
// left its list file or holding directory, nor where files would keep their place for
// another reason (the run names them).
// Returns how many entries stand so; nothing where the run has to go on.
std::optional<std::size_t> AlreadyInOrder(const RunOptions& options);

// The steps of a run, with the state already taken over.
// `reported`, where given, is the preflight's refusal that ends with the failure report.
int RunSteps(dos::Console& console, dos::Version version, const RunOptions& options,
             const struct Refusal* reported = nullptr);

// The failure report, then the key prompt when neither end is redirected.
void ReportFailure(dos::Console& console, const Failure& failure);

// The last line of a run of kovalin's own options: "ordered 123 files in 4 folders; 2
// kept their place, see above", or "nothing to order".
std::string SummaryLine(const RunTally& tally);

// The run of the command line on the directory it names and, with --recursive, on
// each folder below: each directory judged before it is touched, each under its own
// lock. Returns the highest exit code.
int RunWalk(const CommandLine& line, const RunOptions& options);

// How each folder of a walk ended: its path as shown, its exit code, and whether the run
// moved anything there.
struct FolderEnd {
  std::string path;
  int code = 0;
  bool changed = false;
};
// The end of a walk that a stop (`cause`: "SIGTERM", "Ctrl-C") cut short: the line that
// says which folders were finished, where it stopped and what stays held, and the exit
// code: 1 whenever anything changed, 130 when nothing did.
struct WalkStop {
  std::string line;
  int code = 0;
};
WalkStop WalkStopEnd(const std::vector<FolderEnd>& ends, std::string_view cause);

}  // namespace kovalin
