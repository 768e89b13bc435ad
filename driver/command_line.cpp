#include "driver/command_line.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "kovalin_version.h"

namespace kovalin {
namespace {

template <class T>
struct Choice {
  std::string_view word;
  T value;
};

constexpr Choice<OrderKey> kOrderKeys[] = {
    {"dos", OrderKey::Dos},   {"name", OrderKey::Name}, {"natural", OrderKey::Natural},
    {"time", OrderKey::Time}, {"tags", OrderKey::Tags}, {"random", OrderKey::Random}};
constexpr Choice<FolderPlace> kFolderPlaces[] = {{"stay", FolderPlace::Stay},
                                                 {"first", FolderPlace::First},
                                                 {"last", FolderPlace::Last},
                                                 {"mixed", FolderPlace::Mixed}};

template <class T, std::size_t N>
std::optional<T> Choose(const Choice<T> (&choices)[N], std::string_view word) {
  for (const Choice<T>& choice : choices) {
    if (choice.word == word) return choice.value;
  }
  return std::nullopt;
}

// What a usage error says of a word that is none of the choices.
template <class T, std::size_t N>
std::string InvalidChoice(std::string_view option, std::string_view word,
                          const Choice<T> (&choices)[N]) {
  std::string out = "invalid argument '" + std::string(word) + "' for '" + std::string(option) +
                    "'\nValid arguments are:";
  for (const Choice<T>& choice : choices) out += "\n  - '" + std::string(choice.word) + "'";
  return out;
}

// A seed: decimal digits, at most 64 bits.
std::optional<std::uint64_t> SeedOf(std::string_view text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The long options, each once: a unique prefix of one stands for it, as getopt_long
// takes it.
enum class TakesValue { No, Yes };
struct LongOption {
  std::string_view name;
  TakesValue value;
};
constexpr LongOption kLongOptions[] = {
    {"--move", TakesValue::No},           {"--force", TakesValue::No},
    {"--order", TakesValue::Yes},         {"--seed", TakesValue::Yes},
    {"--reverse", TakesValue::No},        {"--playlist", TakesValue::Yes},
    {"--ignore-prefix", TakesValue::Yes}, {"--ignore-case", TakesValue::No},
    {"--last", TakesValue::Yes},          {"--folders", TakesValue::Yes},
    {"--recursive", TakesValue::No},      {"--exclude", TakesValue::Yes},
    {"--image", TakesValue::Yes},         {"--partition", TakesValue::Yes},
    {"--dry-run", TakesValue::No},        {"--list", TakesValue::No},
    {"--progress", TakesValue::No},       {"--quiet", TakesValue::No},
    {"--verbose", TakesValue::No},        {"--help", TakesValue::No},
    {"--version", TakesValue::No}};

// The short options, each the letter of a long one.
struct ShortOption {
  char letter;
  std::string_view name;
};
constexpr ShortOption kShortOptions[] = {{'h', "--help"},    {'m', "--move"},
                                         {'n', "--dry-run"}, {'r', "--recursive"},
                                         {'q', "--quiet"},   {'v', "--verbose"}};

struct SpelledOut {
  std::vector<std::string> arguments;
  std::string error;  // not empty: an ambiguous prefix
};

// What "--NAME[=VALUE]" stands for: the option it names whole or by a unique prefix,
// or the argument itself when it names none (the parse then reports it).
struct LongSpelling {
  std::string argument;
  const LongOption* option = nullptr;  // null: no option of that name
  std::string ambiguity;               // not empty: the prefix names several
};

LongSpelling SpellLong(std::string_view argument) {
  const std::size_t equals = argument.find('=');
  const std::string_view name = argument.substr(0, equals);
  const std::string_view rest = equals == std::string_view::npos ? "" : argument.substr(equals);
  std::vector<const LongOption*> candidates;
  for (const LongOption& candidate : kLongOptions) {
    if (candidate.name == name) return {std::string(argument), &candidate, {}};
    if (candidate.name.starts_with(name)) candidates.push_back(&candidate);
  }
  if (candidates.size() == 1) {
    return {std::string(candidates[0]->name) + std::string(rest), candidates[0], {}};
  }
  if (candidates.empty()) return {std::string(argument), nullptr, {}};
  std::string ambiguity = "option '" + std::string(name) + "' is ambiguous; possibilities:";
  for (const LongOption* candidate : candidates)
    ambiguity += " '" + std::string(candidate->name) + "'";
  return {{}, nullptr, ambiguity};
}

// The arguments with every option spelled out: "--mov" becomes "--move", "-mr" becomes
// "--move" "--recursive". A separate option value, "-" and everything after "--" stay
// as they are; an unknown letter stays "-X" for the parse to report.
SpelledOut SpellOut(std::span<const std::string_view> arguments) {
  SpelledOut out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--") {
      out.arguments.insert(out.arguments.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i),
                           arguments.end());
      break;
    }
    if (argument.size() < 2 || argument[0] != '-') {
      out.arguments.emplace_back(argument);
    } else if (argument[1] == '-') {
      LongSpelling spelled = SpellLong(argument);
      if (!spelled.ambiguity.empty()) {
        out.error = std::move(spelled.ambiguity);
        return out;
      }
      out.arguments.push_back(std::move(spelled.argument));
      if (spelled.option && spelled.option->value == TakesValue::Yes &&
          argument.find('=') == std::string_view::npos && i + 1 < arguments.size()) {
        out.arguments.emplace_back(arguments[++i]);
      }
    } else {
      for (const char letter : argument.substr(1)) {
        const auto* known = std::find_if(std::begin(kShortOptions), std::end(kShortOptions),
                                         [&](const ShortOption& o) { return o.letter == letter; });
        out.arguments.push_back(known != std::end(kShortOptions) ? std::string(known->name)
                                                                 : std::string{'-', letter});
      }
    }
  }
  return out;
}

CommandLine UsageError(std::string error) {
  CommandLine bad;
  bad.action = Action::UsageError;
  bad.error = std::move(error);
  return bad;
}

CommandLine ParseSpelledOut(std::span<const std::string_view> arguments);

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
  const SpelledOut spelled = SpellOut(arguments);
  if (!spelled.error.empty()) return UsageError(spelled.error);
  const std::vector<std::string_view> views(spelled.arguments.begin(), spelled.arguments.end());
  return ParseSpelledOut(views);
}

namespace {

// The command line with each option in its full spelling.
CommandLine ParseSpelledOut(std::span<const std::string_view> arguments) {
  CommandLine line;
  bool help = false;
  bool version = false;
  bool dry_run = false;
  bool list = false;
  bool progress = false;
  bool quiet = false;
  bool options_ended = false;
  std::vector<std::string_view> operands;

  const auto usage = [](std::string error) { return UsageError(std::move(error)); };

  // "--order=KEY" or "--order KEY": the value of an option that takes one.
  std::size_t next = 0;
  const auto value_of = [&](std::string_view argument, std::string_view option,
                            std::optional<std::string_view>& value) {
    if (argument == option) {
      if (next < arguments.size()) value = arguments[next++];
      return true;
    }
    if (argument.size() > option.size() && argument.starts_with(option) &&
        argument[option.size()] == '=') {
      value = argument.substr(option.size() + 1);
      return true;
    }
    return false;
  };

  while (next < arguments.size()) {
    const std::string_view argument = arguments[next++];
    std::optional<std::string_view> value;
    // Any option but --force (still the original's run) shows kovalin's own screen.
    if (!options_ended && argument.size() >= 2 && argument[0] == '-' && argument != "--" &&
        argument != "--force") {
      line.progress.screen = Screen::Own;
    }
    // "-" alone is a name, as usual; so is everything after "--".
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      operands.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "-h" || argument == "--help") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "--move") {
      line.method = MoveMethod::Rename;
      line.limit = TableLimit::None;
    } else if (argument == "--force") {
      // Still the original's run, only where it would be refused: the table stays.
      line.own_order = OwnOrderVolumes::RunAnyway;
    } else if (value_of(argument, "--order", value)) {
      if (!value) return usage("option '--order' requires an argument");
      const std::optional<OrderKey> key = Choose(kOrderKeys, *value);
      if (!key) return usage(InvalidChoice("--order", *value, kOrderKeys));
      line.ordering.key = *key;
      line.limit = TableLimit::None;
    } else if (value_of(argument, "--folders", value)) {
      if (!value) return usage("option '--folders' requires an argument");
      const std::optional<FolderPlace> place = Choose(kFolderPlaces, *value);
      if (!place) return usage(InvalidChoice("--folders", *value, kFolderPlaces));
      line.ordering.folders = *place;
      line.limit = TableLimit::None;
    } else if (value_of(argument, "--exclude", value)) {
      if (!value) return usage("option '--exclude' requires an argument");
      line.exclude.emplace_back(*value);
      line.limit = TableLimit::None;
    } else if (value_of(argument, "--last", value)) {
      if (!value) return usage("option '--last' requires an argument");
      line.last.emplace_back(*value);
      line.limit = TableLimit::None;
    } else if (value_of(argument, "--ignore-prefix", value)) {
      if (!value) return usage("option '--ignore-prefix' requires an argument");
      if (value->empty())
        return usage("option '--ignore-prefix' requires a prefix that is not empty");
      line.ordering.ignored_prefixes.emplace_back(*value);
      line.limit = TableLimit::None;
    } else if (argument == "--ignore-case") {
      line.ordering.letter_case = LetterCase::IgnoreAscii;
      line.limit = TableLimit::None;
    } else if (value_of(argument, "--playlist", value)) {
      if (!value) return usage("option '--playlist' requires an argument");
      if (value->empty()) return usage("option '--playlist' requires a file name");
      line.playlist = std::string(*value);
      line.limit = TableLimit::None;
    } else if (value_of(argument, "--seed", value)) {
      if (!value) return usage("option '--seed' requires an argument");
      line.seed = SeedOf(*value);
      if (!line.seed) {
        return usage("invalid argument '" + std::string(*value) +
                     "' for '--seed': a number from 0 to 18446744073709551615");
      }
      line.ordering.seed = *line.seed;
    } else if (value_of(argument, "--image", value)) {
      if (!value || value->empty()) return usage("option '--image' requires an argument");
      line.image = std::string(*value);
      line.limit = TableLimit::None;
    } else if (value_of(argument, "--partition", value)) {
      if (!value) return usage("option '--partition' requires an argument");
      const std::string number(*value);
      if (number.empty() || number.size() > 3 ||
          number.find_first_not_of("0123456789") != std::string::npos || std::stoi(number) < 1) {
        return usage("invalid partition number '" + number + "' (partitions count from 1)");
      }
      line.partition = std::stoi(number);
    } else if (argument == "--reverse") {
      line.ordering.direction = Direction::Reverse;
      line.limit = TableLimit::None;
    } else if (argument == "--recursive") {
      line.walk = Walk::Recursive;
      line.limit = TableLimit::None;
    } else if (argument == "--dry-run") {
      dry_run = true;
    } else if (argument == "--list") {
      list = true;
    } else if (argument == "--progress") {
      progress = true;
    } else if (argument == "--quiet") {
      quiet = true;
    } else if (argument == "--verbose") {
      line.progress.naming = Naming::EachFile;
    } else if (argument.starts_with("--")) {
      return usage("unrecognized option '" + std::string(argument) + "'");
    } else {
      return usage("invalid option -- '" + std::string(argument.substr(1)) + "'");
    }
  }
  if (operands.size() > 1) {
    return usage("extra operand '" + std::string(operands[1]) + "'");
  }
  if (dry_run && list) return usage("--dry-run and --list cannot be combined");
  if (line.partition != 0 && !line.image) return usage("--partition needs --image");
  if (line.image && line.method == MoveMethod::Rename)
    return usage("--move and --image cannot be combined");
  // Both read the files themselves, which an unmounted volume does not offer.
  if (line.image && line.ordering.key == OrderKey::Tags)
    return usage("--order=tags and --image cannot be combined");
  if (line.image && line.playlist) return usage("--playlist and --image cannot be combined");
  if (progress && quiet) return usage("--progress and --quiet cannot be combined");
  if (line.seed && line.ordering.key != OrderKey::Random)
    return usage("--seed applies to --order=random only");
  // A shuffle read backwards is just another shuffle: --reverse would promise an order
  // it cannot make.
  if (line.ordering.key == OrderKey::Random && line.ordering.direction == Direction::Reverse) {
    return usage("--reverse and --order=random cannot be combined");
  }
  if (progress) line.progress.display = Display::StatusLine;
  if (quiet) line.progress.display = Display::Quiet;

  if (help) {
    line.action = Action::Help;
  } else if (version) {
    line.action = Action::Version;
  } else if (dry_run) {
    line.action = Action::DryRun;
  } else if (list) {
    line.action = Action::List;
  }
  if (!operands.empty()) line.directory = std::string(operands[0]);
  return line;
}

}  // namespace

std::string HelpText() {
  return "Usage: kovalin [OPTION]... [DIRECTORY]\n"
         "  or:  kovalin --image=PATH [OPTION]... [FOLDER]\n"
         "Put the files of DIRECTORY (default: the current directory) into name order\n"
         "on disk: every file is moved into the holding directory \"zk_temp\" and back\n"
         "in sorted order, so that FAT and exFAT volumes list them sorted.\n"
         "\n"
         "  -m, --move       move files by renaming them instead of copying and deleting;\n"
         "                   writes no file data and keeps every attribute\n"
         "                     e.g.  kovalin --move /media/stick\n"
         "      --force      run even where the file system keeps its own order of\n"
         "                   entries (ext4, tmpfs, xfs...), where ordering changes nothing\n"
         "                     e.g.  kovalin --force --dry-run /tmp/scratch\n"
         "      --order=KEY  the order to make: dos (the default: the name up to its\n"
         "                   first dot, as bytes), name (the whole name, as bytes),\n"
         "                   natural (as a person reads: 2 before 10, case and accents\n"
         "                   second, by the LC_COLLATE locale), time (oldest first),\n"
         "                   tags (disc, then track number from the files' tags; files\n"
         "                   without one after, in natural order), random (a shuffle;\n"
         "                   the seed is told on standard error unless --seed gives it)\n"
         "                     e.g.  kovalin --order=natural /media/stick\n"
         "      --seed=N     the shuffle of --order=random: the same N and names give\n"
         "                   the same order, so --dry-run shows what the run makes\n"
         "                     e.g.  kovalin --order=random --seed=7 /media/stick\n"
         "      --reverse    the chosen order backwards (not with --order=random; a\n"
         "                   playlist's files keep its order)\n"
         "                     e.g.  kovalin --order=time --reverse ~/Podcasts\n"
         "      --playlist=FILE  the files the playlist FILE names first, in its order\n"
         "                   (M3U, M3U8, PLS or one name a line; paths relative to its\n"
         "                   folder; case-blind on FAT), the rest after in --order\n"
         "                     e.g.  kovalin --playlist=/media/stick/a.m3u8 /media/stick\n"
         "      --ignore-prefix=PREFIX  names are compared without PREFIX (case-blind;\n"
         "                   repeatable)\n"
         "                     e.g.  kovalin --ignore-prefix='The ' /media/stick\n"
         "      --ignore-case  dos and name compare the letters A to Z without case\n"
         "                     e.g.  kovalin --order=name --ignore-case /media/stick\n"
         "      --last=PATTERN  names matching the shell PATTERN go after all others, in\n"
         "                   the chosen order (repeatable; case-blind on FAT)\n"
         "                     e.g.  kovalin --last='._*' --last='.Trash*' /media/stick\n"
         "      --folders=WHERE  stay (the default) leaves folder entries where they\n"
         "                   are; first, last or mixed orders them too (by rename only)\n"
         "                     e.g.  kovalin --folders=first /media/stick\n"
         "  -r, --recursive  order DIRECTORY and every folder below it (links are not\n"
         "                   followed)\n"
         "                     e.g.  kovalin --move --recursive /media/stick\n"
         "      --exclude=PATTERN  names matching the shell PATTERN keep their entries\n"
         "                   where they are (repeatable; case-blind on FAT)\n"
         "                     e.g.  kovalin --exclude='cover.*' /media/stick/Album\n"
         "      --image=PATH  order the unmounted FAT12/16/32 or exFAT volume in the image\n"
         "                   file or block device PATH in place, rewriting only its\n"
         "                   directory entries through a journal; FOLDER is a folder\n"
         "                   inside it (default: /); a mounted volume is refused\n"
         "                     e.g.  kovalin --image=card.img --recursive /Music\n"
         "      --partition=N  with --image: the volume of partition N of PATH's\n"
         "                   partition table (default: the first FAT or exFAT volume)\n"
         "                     e.g.  kovalin --image=/dev/sdb --partition=2\n"
         "  -n, --dry-run    print the order a run would produce, one name per line;\n"
         "                   changes nothing\n"
         "                     e.g.  kovalin --dry-run --order=natural /media/stick\n"
         "      --list       print the current order of the files, one name per line;\n"
         "                   changes nothing\n"
         "                     e.g.  kovalin --list /media/stick\n"
         "      --progress   show one status line (pass, files, bytes, rate, time left,\n"
         "                   name) instead of the two counters; one line per file when\n"
         "                   standard output is not a terminal\n"
         "                     e.g.  kovalin --move --progress /media/stick\n"
         "  -q, --quiet      show no progress; notes still go to standard error\n"
         "                     e.g.  kovalin --quiet /media/stick\n"
         "  -v, --verbose    name each file on standard error as it moves\n"
         "                     e.g.  kovalin --move --verbose /media/stick 2>moves.log\n"
         "  -h, --help       display this help and exit\n"
         "      --version    output version information and exit\n"
         "      --           end of options; the next argument is the directory\n"
         "                     e.g.  kovalin -- -odd-name\n"
         "\n"
         "Without options the directory is ordered by copying each file out and back,\n"
         "keeping its date and time, in the order of the DOS utility, for at most 1000\n"
         "names; the options of kovalin's own take any number. With --folders other\n"
         "than stay, --list and --dry-run show folders too, with a trailing \"/\";\n"
         "with --recursive, each directory's names follow a line \"DIRECTORY:\".\n"
         "\n"
         "Ctrl-C: the run without options ignores it, as the DOS utility did. Under\n"
         "kovalin's own options (--move, --order...) it stops the run after the file\n"
         "in hand, as SIGTERM does; the next run finishes the order.\n"
         "\n"
         "Exit status:\n"
         " 0  every file is in name order on disk (or the option did its job); where\n"
         "    the file system cannot show its order while mounted, stderr says so\n"
         " 1  files were left in the holding directory \"zk_temp\"\n"
         " 2  the command line was wrong or the directory cannot be entered\n"
         " 3  the run completed, but files kept their place or the order was not made\n"
         "    (each file and the cause are named on stderr)\n"
         " 4  nothing was touched: the file system keeps its own order of entries\n"
         " 6  standard output could not be written\n"
         " 8  nothing was moved: the volume cannot be ordered without harm (stderr\n"
         "    says why), e.g. long names on a volume mounted with the msdos driver,\n"
         "    or, under kovalin's own options, a directory that cannot be written\n"
         " 20  --image wrote nothing: the volume is mounted or in use\n"
         " 21  --image wrote nothing: PATH holds no FAT or exFAT volume\n"
         " 22  --image wrote nothing: a check of the volume fails (stderr names it)\n"
         " 23  --image wrote nothing: the volume is marked not cleanly unmounted\n"
         " 24  --image wrote nothing: no free room or slack can hold the journal\n"
         " 130  stopped (Ctrl-C, SIGTERM) before anything moved: nothing changed\n"
         " other  the run failed; the code is the one the failure report names\n"
         "With --recursive the exit status is the highest of all directories'.\n";
}

// As GNU programs say it: the version, the copyright, the licence, no warranty.
std::string VersionText() {
  return std::string("kovalin ") + KOVALIN_VERSION +
         "\n"
         "Copyright (C) 2026 the kovalin developers.\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace kovalin
