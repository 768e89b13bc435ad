#pragma once
// The command line. With no argument the program orders the current directory exactly
// as the DOS utility did; the options are additions that never reorder by accident.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "driver/arrange.h"
#include "rebuild/rebuild.h"
#include "sort/order.h"

namespace kovalin {

// Whether the folders below the directory are ordered too.
enum class Walk { ThisDirectory, Recursive };

enum class Action {
  Run,     // order the directory
  DryRun,  // print the order a run would produce; touch nothing
  List,    // print the current order; touch nothing
  Check,   // tell whether the order stands on disk already; touch nothing
  Help,
  Version,
  UsageError,  // nothing is touched
};

// --unmount and --eject: what becomes of a mounted stick once it is ordered unmounted.
enum class StickEnd {
  StaysMounted,  // neither: the run orders what is mounted, or an image
  MountAgain,    // --unmount
  PowerOff,      // --eject
};

// Whether a run goes ahead on a file system that keeps its own order of entries.
enum class OwnOrderVolumes { Refuse, RunAnyway };

struct CommandLine {
  Action action = Action::Run;
  MoveMethod method = MoveMethod::Copy;
  OwnOrderVolumes own_order = OwnOrderVolumes::Refuse;
  ProgressStyle progress;
  std::optional<std::string> directory;  // the one operand: the directory to order
  Ordering ordering;
  Walk walk = Walk::ThisDirectory;
  std::vector<std::string> exclude;     // shell patterns of names that keep their entries
  std::vector<std::string> last;        // shell patterns of names that go after all others
  std::optional<std::string> playlist;  // the playlist whose files come first
  std::optional<std::uint64_t> seed;    // --seed, for --order=random
  std::optional<std::string> rules;     // --rules: the file of each folder's order options
  // Any option of kovalin's own that changes the run lifts the original's 1000 slots.
  TableLimit limit = TableLimit::Original;
  // --image=PATH: an unmounted volume ordered in place; `directory` is then a folder
  // inside it ("/Music/Album"). --partition=N picks its partition (0: the first that
  // holds a FAT or exFAT volume, or none).
  std::optional<std::string> image;
  int partition = 0;
  // --unmount / --eject: `directory` is a folder of a mounted stick, which is unmounted,
  // ordered as an image and mounted again (or powered off).
  StickEnd stick_end = StickEnd::StaysMounted;
  // --junk=delete, -p's folders where they cannot move, --numbers, --stamp-times.
  JunkFiles junk_files = JunkFiles::Ordered;
  FolderFallback folder_fallback = FolderFallback::Refuse;
  std::optional<NumberColumns> numbers;
  TimeStamps times = TimeStamps::Kept;
  Renumber renumber;  // --number
  std::string error;  // for UsageError: what was wrong
};

// argv[1..]: pure, touches nothing.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments);

// The options that say how a folder is ordered, as a rule of --rules gives them.
struct OrderOptions {
  Ordering ordering;
  std::vector<std::string> last;        // --last patterns
  std::optional<std::string> playlist;  // --playlist, as written
};

// A rule's words ("--order=time", "--reverse") read by the same table as the command
// line, over `base` (the command line's order options): pure. The error's text where
// a word is no option, is an option that does not say how a folder is ordered (only
// --order, --reverse, --folders, --ignore-prefix, --ignore-case, --last, --playlist
// and --seed are), or has a bad value.
Expected<OrderOptions, std::string> ReadOrderOptions(std::span<const std::string_view> words,
                                                     const OrderOptions& base);

// How each option is spelled, as the table of options holds it: for the tests that
// hold --help to the options the parser takes.
struct OptionSpelling {
  std::string_view name;  // "--order"
  char letter;            // 'm', or 0 for none
  bool takes_value;
};
std::vector<OptionSpelling> OptionSpellings();

// The texts of --help and --version.
std::string HelpText();
std::string VersionText();

}  // namespace kovalin
