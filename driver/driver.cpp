// Main: the command line read and its action chosen, the text services and the playlist
// made ready, and the run, dry run, list or image run started on each directory.
#include "driver/driver.h"

#include <optional>
#include <random>
#include <utility>

#include "driver/check.h"
#include "driver/command_line.h"
#include "driver/exit_code.h"
#include "driver/image_run.h"
#include "driver/list.h"
#include "driver/output.h"
#include "driver/preflight.h"
#include "driver/rules.h"
#include "driver/unmount_run.h"
#include "driver/walk.h"
#include "platform/process.h"
#include "platform/volume.h"
#include "rebuild/names.h"
#include "sort/order.h"
#include "sort/playlist.h"
#include "text/text.h"

namespace kovalin {
namespace {

RunOptions OptionsOf(const CommandLine& line) {
  RunOptions options;
  options.method = line.method;
  options.ordering = line.ordering;
  options.exclude = line.exclude;
  options.last = line.last;
  options.limit = line.limit;
  options.progress = line.progress;
  options.junk_files = line.junk_files;
  options.folder_fallback = line.folder_fallback;
  options.numbers = line.numbers;
  options.times = line.times;
  options.renumber = line.renumber;
  return options;
}

// The text services and the collation are made ready before anything is touched, so
// that a missing module or a locale ICU cannot serve stops the run at the start. The
// exit code when they are not ready; none when the run can go on.
std::optional<int> TextNotReady(const RunOptions& options, RunTarget target) {
  if (TextUseOf(options, target) == TextUse::None) return std::nullopt;
  if (const Status loaded = text::LoadServices(); !loaded.ok()) {
    WriteError("kovalin: " + loaded.error().cause + "\n");
    return ExitCodeOf(loaded.error().error);
  }
  const Outcome<std::optional<Collator>> collator = OpenRunCollator(options.ordering.key);
  if (collator.ok()) return std::nullopt;
  WriteError("kovalin: " + collator.error().cause + "\n");
  return Code(Exit::Usage);
}

// The playlist's bytes are read before the directory is entered, as its name is the
// user's, relative to where kovalin started. Its entries that lie outside what the run
// orders are told here, once. Empty with a message written when it cannot be read.
constexpr std::size_t kPlaylistLimit = 16 * 1024 * 1024;
std::optional<PlaylistPaths> ReadPlaylist(const std::string& name) {
  const dos::HostFile file = dos::ReadHostFile(name, kPlaylistLimit);
  if (file.refusal.refused()) {
    WriteError("kovalin: cannot read the playlist '" + name + "': " + file.refusal.reason + "\n");
    return std::nullopt;
  }
  const Playlist parsed = ParsePlaylist(file.bytes);
  PlaylistPaths playlist;
  for (const std::string& path : parsed.paths)
    playlist.paths.push_back(AbsolutePath(file.folder, path));
  for (const std::string& entry : parsed.ignored) {
    WriteError("kovalin: " + rebuild::Printable(entry) +
               " in the playlist names no local file; it is left out\n");
  }
  return playlist;
}

// The entries no directory of the run holds, said once at the start: outside the
// directory (or, with --recursive, outside the tree), or in a folder below it that is
// not there. A missing file of a folder the run orders is told there.
void TellPlaylistOutside(const PlaylistPaths& playlist, Walk walk,
                         const std::vector<std::string>& exclude) {
  const std::string top = dos::CurrentDirectoryName();
  const dos::NameCase name_case = dos::CurrentNameCase();
  const NameMatch match = MatchOf(name_case);
  // Whether a folder on the way down is excluded: the walk does not enter it.
  const auto excluded_on_the_way = [&](std::string_view folders) {
    while (!folders.empty()) {
      const std::size_t slash = folders.find('/');
      if (Excluded(exclude, std::string(folders.substr(0, slash)), name_case)) return true;
      if (slash == std::string_view::npos) break;
      folders.remove_prefix(slash + 1);
    }
    return false;
  };
  for (const std::string& path : playlist.paths) {
    const std::optional<std::string_view> below = FolderBelow(path, top, match);
    if (below && below->empty()) continue;
    if (walk == Walk::Recursive && below) {
      if (excluded_on_the_way(*below)) {
        WriteError("kovalin: " + rebuild::Printable(path) +
                   " is in the playlist but in an excluded folder; it is left out\n");
        continue;
      }
      if (dos::FolderBeneath(*below)) continue;
      // As the folders' match does: percent escapes count where the entry as written is
      // not there.
      const std::string decoded = PercentDecoded(path);
      const std::optional<std::string_view> decoded_below = FolderBelow(decoded, top, match);
      if (decoded != path && decoded_below &&
          (decoded_below->empty() || dos::FolderBeneath(*decoded_below))) {
        continue;
      }
      WriteError("kovalin: " + rebuild::Printable(path) +
                 " is in the playlist but its folder is not there\n");
      continue;
    }
    WriteError("kovalin: " + rebuild::Printable(path) + " is in the playlist but outside " +
               (walk == Walk::Recursive ? "the folders ordered" : "the folder ordered") +
               "; it is left out\n");
  }
}

// --rules: the file read and every rule parsed before anything is touched; a fault
// ends the run, naming its line. The rules' playlists are read later, by the engine.
std::optional<int> LoadRules(const CommandLine& line, RunOptions& options) {
  if (!line.rules) return std::nullopt;
  const std::string& name = *line.rules;
  const dos::HostFile file = dos::ReadHostFile(name, kLargestRulesFile);
  if (file.refusal.refused()) {
    WriteError("kovalin: cannot read the rules '" + name + "': " + file.refusal.reason +
               "; nothing was done\n");
    return Code(Exit::Usage);
  }
  const OrderOptions defaults{options.ordering, options.last, line.playlist};
  Expected<std::vector<FolderRule>, RuleError> parsed = ParseRules(file.bytes, defaults);
  if (!parsed.ok()) {
    WriteError("kovalin: " + rebuild::Printable(name) + ":" + std::to_string(parsed.error().line) +
               ": " + rebuild::Printable(parsed.error().reason) + "; nothing was done\n");
    return Code(Exit::Usage);
  }
  // As --playlist: a stick's playlist is named by the mount's paths, which the volume
  // does not know once it is unmounted.
  if (line.stick_end != StickEnd::StaysMounted) {
    for (const FolderRule& rule : parsed.value()) {
      if (!rule.playlist) continue;
      WriteError("kovalin: " + rebuild::Printable(name) + ":" + std::to_string(rule.line) +
                 ": a rule's --playlist and --unmount cannot be combined; nothing was done\n");
      return Code(Exit::Usage);
    }
  }
  auto rules = std::make_shared<FolderRules>();
  rules->file = name;
  rules->rules = std::move(parsed).value();
  options.rules = std::move(rules);
  return std::nullopt;
}

// The playlists the rules name, read from the top folder (the current directory) and
// never from outside it, not even through a link. A fault ends the run before anything
// is touched.
std::optional<int> ReadRulePlaylists(RunOptions& options) {
  if (!options.rules) return std::nullopt;
  auto rules = std::make_shared<FolderRules>(*options.rules);
  const std::string top = dos::CurrentDirectoryName();
  const NameMatch match = MatchOf(dos::CurrentNameCase());
  for (FolderRule& rule : rules->rules) {
    if (!rule.playlist) continue;
    const std::string where = rebuild::Printable(rules->file) + ":" + std::to_string(rule.line);
    const dos::HostFile file = dos::ReadFileBeneath(*rule.playlist, kPlaylistLimit);
    if (file.refusal.refused()) {
      WriteError("kovalin: " + where + ": cannot read the playlist '" +
                 rebuild::Printable(*rule.playlist) + "': " + file.refusal.reason +
                 "; nothing was done\n");
      return Code(Exit::Usage);
    }
    if (!Within(file.folder + "/-", top, Depth::Below, match)) {
      WriteError("kovalin: " + where + ": the playlist '" + rebuild::Printable(*rule.playlist) +
                 "' lies outside the folder ordered; nothing was done\n");
      return Code(Exit::Usage);
    }
    PlaylistPaths paths;
    for (const std::string& path : ParsePlaylist(file.bytes).paths)
      paths.paths.push_back(AbsolutePath(file.folder, path));
    rule.playlist_paths = std::move(paths);
  }
  options.rules = std::move(rules);
  return std::nullopt;
}

// A run holds a few files open at once (the directories it orders and holds, a file
// and its copy, the list file, the interpreter's), and one more for each folder a walk
// is in: with fewer allowed its steps fail one by one, so it refuses at the start.
constexpr long kOpenFilesNeeded = 16;
std::optional<int> TooFewOpenFiles() {
  const long allowed = dos::RaiseOpenFileLimit();
  if (allowed < 0 || allowed >= kOpenFilesNeeded) return std::nullopt;
  WriteError("kovalin: this run may have only " + std::to_string(allowed) +
             " files open at once (ulimit -n) and needs " + std::to_string(kOpenFilesNeeded) +
             ": raise the limit (ulimit -n 1024), then run kovalin again; nothing was done\n");
  return ExitCodeOf(RuntimeError::TooManyFiles);
}

}  // namespace

int Main(std::span<const std::string_view> arguments) {
  dos::IgnoreBrokenPipes();
  const CommandLine line = ParseCommandLine(arguments);
  switch (line.action) {
    case Action::Help: return WriteOut(HelpText());
    case Action::Version: return WriteOut(VersionText());
    case Action::UsageError:
      WriteError("kovalin: " + line.error + "\nTry 'kovalin --help' for more information.\n");
      return Code(Exit::Usage);
    case Action::Run:
    case Action::DryRun:
    case Action::List:
    case Action::Check: break;
  }
  if (const std::optional<int> code = TooFewOpenFiles()) return *code;
  RunOptions options = OptionsOf(line);
  // --list shows the order on disk now: the options that make an order are not used.
  const bool makes_an_order = line.action != Action::List;
  // An image's playlist may lie inside it: the image run reads it.
  if (makes_an_order && line.playlist && !line.image) {
    options.playlist = ReadPlaylist(*line.playlist);
    if (!options.playlist) return Code(Exit::Usage);
  }
  if (makes_an_order && options.ordering.key == OrderKey::Random && !line.seed) {
    // The seed chosen is told, so that the same order can be made again.
    options.ordering.seed = std::random_device{}();
    options.ordering.seed = (options.ordering.seed << 32) ^ std::random_device{}();
    WriteError("kovalin: --order=random --seed=" + std::to_string(options.ordering.seed) + "\n");
  }
  if (makes_an_order) {
    if (const std::optional<int> code = LoadRules(line, options)) return *code;
  }
  // A mounted stick is unmounted and ordered as an image; DIRECTORY is on it.
  if (line.stick_end != StickEnd::StaysMounted) {
    if (const std::optional<int> code = TextNotReady(options, RunTarget::Image)) return *code;
    return RunUnmounted(line, options);
  }
  // An unmounted volume is ordered in place; its FOLDER is inside it.
  if (line.image) {
    if (const std::optional<int> code = TextNotReady(options, RunTarget::Image)) return *code;
    return RunImage(line, options);
  }
  if (line.directory) {
    const dos::HostRefusal entered = dos::EnterDirectory(*line.directory);
    if (entered.refused()) {
      WriteError("kovalin: cannot enter directory '" + *line.directory + "': " + entered.reason +
                 "\n");
      return Code(Exit::Usage);
    }
  }
  if (const std::optional<int> code = ReadRulePlaylists(options)) return *code;
  if (const std::optional<int> code = TextNotReady(options, RunTarget::Directory)) return *code;
  if (makes_an_order && options.playlist)
    TellPlaylistOutside(*options.playlist, line.walk, line.exclude);
  if (line.action == Action::Run) return RunWalk(line, options);
  // --list, --dry-run and --check change nothing.
  const std::string top = line.directory.value_or(".");
  const bool recursive = line.walk == Walk::Recursive;
  bool first = true;
  bool fallback_told = false;
  PlayerCount count;
  // The dry run refuses where the run would, asking the same preflight.
  RefusalTeller teller("the run would refuse: ");
  const int code = WalkFrom(
      top, line,
      [&](const std::string& path, std::vector<std::string>& folders) {
        std::string ordered_by;
        RunOptions here = OptionsInFolder(options, FolderBelowTop(path, top),
                                          dos::CurrentNameCase(), &ordered_by);
        here.where = RefusalWhere(line, options.progress.screen, path);
        // The dry run names what ordered each folder: a rule's line, or the command line.
        if (options.rules && line.action == Action::DryRun)
          WriteError("kovalin: " + Shown(path) + ": ordered by " + rebuild::Printable(ordered_by) +
                     "\n");
        if (line.action != Action::List) {
          if (const std::optional<std::string> fallback = FolderFallbackHere(here); fallback) {
            if (!std::exchange(fallback_told, true)) WriteError("kovalin: " + *fallback + "\n");
          }
        }
        if (line.action == Action::Check) return CheckDirectory(here, Shown(path));
        // As ls -R: each directory's names under a line with its path.
        if (recursive) {
          const std::string heading = std::string(first ? "" : "\n") + Shown(path) + ":\n";
          if (const int written = WriteOut(heading); written != Code(Exit::Done)) return written;
          first = false;
        }
        if (line.action == Action::List) return ListFiles(options, count);
        if (const std::optional<Refusal> refusal =
                RefusalBeforeRecovery(here, line.own_order, NamedDirectory(line, path))) {
          return teller.Tell(*refusal, here.where, WriteError);
        }
        return DryRun(here, folders, count, teller);
      },
      WriteError);
  teller.Finish(WriteError);
  return code;
}

}  // namespace kovalin
