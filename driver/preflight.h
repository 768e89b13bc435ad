#pragma once
// Every refusal a run makes before it lists or moves anything, asked in one place by
// the run and by its dry run alike: the dry run is the run with another runner, so the
// two cannot tell different stories.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/failure.h"
#include "driver/arrange.h"
#include "driver/command_line.h"
#include "driver/exit_code.h"

namespace kovalin {

// How a refusal is told: its sentence with the directory in front, or a sentence that
// names the directory itself; and, where one cause stands for many directories of a
// walk, once for the whole run, naming them all.
enum class RefusalNaming { FolderInFront, InSentence };
enum class Telling { EachFolder, OncePerRun };
// Whether a refusal of the directory a walk starts from ends the walk: the volume is
// refused (its own order, long names its driver cannot see) or the directory cannot
// be written; elsewhere the folders below are still ordered.
enum class Reach { ThisFolder, WholeWalk };

struct Refusal {
  std::string sentence;  // without "kovalin: ", the directory and the line end
  // The run's end: an exit code of its own, or, where the DOS utility ended with its
  // failure report (another user's file, a zk_temp it cannot use), that report.
  std::variant<Exit, RuntimeError> end;
  RefusalNaming naming = RefusalNaming::FolderInFront;
  Telling telling = Telling::EachFolder;
  Reach reach = Reach::ThisFolder;
};
int Code(const Refusal& refusal);
bool EndsWithReport(const Refusal& refusal);

// The first refusal that holds for the current directory under `options`, in the order
// the run has always met them. Before the recovery of what an interrupted run left: a
// file system that keeps its own order (unless --force), a directory that cannot be
// written, long names its driver cannot see, folders that would move where a power cut
// can lose them, a list file or holding directory that is not the run's to use. `where`
// names the directory in a sentence that names it itself.
std::optional<Refusal> RefusalBeforeRecovery(const RunOptions& options, OwnOrderVolumes own_order,
                                             const std::string& where);
// After it, before the listing: no room for what the run makes before it moves
// anything (entries of a fixed root, the volume's free space).
std::optional<Refusal> RefusalBeforeListing(const RunOptions& options);

// How a walk's directory `path` is named: in refusals under kovalin's own options (""
// in the run with no options, which says what the DOS utility said), and in the
// sentences that always name it (the directory named on the command line, else the
// current one, at the top).
std::string RefusalWhere(const CommandLine& line, Screen screen, const std::string& path);
std::string NamedDirectory(const CommandLine& line, const std::string& path);

// -p: where a folder cannot be moved safely (the kernel's exFAT driver), the folders
// keep their places instead of the run being refused: `options` is changed so, and the
// line that says it is returned (a run says it once).
std::optional<std::string> FolderFallbackHere(RunOptions& options);

// Whether the directory holds nothing the run would move: no file but kovalin's own,
// no folder where folders are ordered, and no holding directory. Where it cannot be
// listed the run goes on and says why.
bool NothingToOrder(const RunOptions& options);

// Says refusals in the form of the run (`prefix` "") or the dry run ("the run would
// refuse: "), on `say`; those told once per run wait for Finish.
class RefusalTeller {
 public:
  explicit RefusalTeller(std::string prefix) : prefix_(std::move(prefix)) {}
  // Tells `refusal` in the directory `where` ("" for none) and returns the run's code.
  int Tell(const Refusal& refusal, const std::string& where,
           const std::function<void(std::string_view)>& say);
  // The refusals told once per run, each in one line that names its directories.
  void Finish(const std::function<void(std::string_view)>& say);

 private:
  std::string Line(const Refusal& refusal, std::string_view where) const;
  std::string prefix_;
  struct Held {
    Refusal refusal;
    std::vector<std::string> folders;
  };
  std::vector<Held> held_;
};

}  // namespace kovalin
