#pragma once
// The program's driver: the run on the current directory, its end, and the ways in
// that the command line adds.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "driver/arrange.h"
#include "platform/files.h"
#include "rebuild/plan.h"
#include "rebuild/rebuild.h"

namespace kovalin {
namespace dos {
class Console;
}

// Exit codes of kovalin's own (the failure report's codes are the failures' numbers).
inline constexpr int kExitNotInTableOrder = 3;  // complete, but not every file in table order
inline constexpr int kExitOwnOrder = 4;         // the file system keeps its own order
inline constexpr int kExitOutputFailed = 6;     // standard output could not be written
// Nothing moved: ordering would harm the volume (long names the msdos driver cannot
// see) or could not finish; stderr says why and what to do.
inline constexpr int kExitRefused = 8;
inline constexpr int kExitBusy = 70;  // another run holds the directory: nothing done

// Whether the run's exit code answers for the order on disk: not where the user forced
// a run on a file system that keeps its own order, which was said before the run.
enum class OrderPromise { Answered, NotAnswered };

enum class VersionCheck { Proceed, EndSilently, TooOld };
// Below 2.0: end at once without output; below 2.10: "Requires DOS 2.10 or later".
VersionCheck CheckVersion(dos::Version version);

// The whole run on the current directory, as the program runs it when started without
// arguments (the console, the Ctrl-Break state and the critical-error handler taken
// over and put back at the end). Returns the exit code: 0 for a complete run, 1 when
// files were left in the holding directory, the failure's own code after a failure
// report.
int RunProgram(dos::Version version, MoveMethod method,
               OrderPromise promise = OrderPromise::Answered);

// 0 complete, 1 files left in the holding directory, 3 complete but not every file in
// table order (files kept their place, or the order was not made).
int ExitCode(RebuildResult result, OrderPromise promise = OrderPromise::Answered);

// The steps of a run, with the state already taken over.
int RunSteps(dos::Console& console, dos::Version version, const RunOptions& options,
             OrderPromise promise = OrderPromise::Answered);

// The failure report, then the key prompt when neither end is redirected.
void ReportFailure(dos::Console& console, const Failure& failure);

// The bytes DIR "*.* /B /A-D" writes for these entries: the lines of the regular files
// by the one line rule (platform/bare_listing.h), in the order given.
std::string ListingBytes(const std::vector<dos::DirectoryEntry>& entries);

// What a dry run shows: the files a run would move, in the order they end up in (a
// folder with a trailing "/"), and the files it would leave where they are.
struct DryRunOrder {
  std::vector<std::string> moved;
  std::vector<std::string> left_in_place;
  std::vector<std::string> why_kept;  // beside left_in_place: each file's note
  std::vector<std::string> notes;     // what the order has to say (tags, playlist)
};
// From the directory's entries in the order the file system lists them: the same
// listing (with the list file that the real run's DIR creates first), the same reader,
// the same sort and the same plan as a run. `look_up` tells the plan what each listed
// name is beyond what the listing shows (by default: a plain file).
Outcome<DryRunOrder> PlanOrder(const std::vector<dos::DirectoryEntry>& entries,
                               MoveMethod method = MoveMethod::Copy,
                               const rebuild::LookUp& look_up = {});
// The same with the options of kovalin's own: the table's limit, the folders it takes
// in, the names it leaves out (matched as `name_case` says) and its order.
Outcome<DryRunOrder> PlanOrder(const std::vector<dos::DirectoryEntry>& entries, const RunOptions& options,
                               dos::NameCase name_case, const rebuild::LookUp& look_up = {});

// The program: the command line, then the chosen action. Returns the exit code.
int Main(std::span<const std::string_view> arguments);

}  // namespace kovalin
