// The command line read from its table of options: each word checked and set, the
// rules across options after it, and the nearest option named for one that is unknown.
#include "driver/command_line.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "driver/exit_code.h"
#include "kovalin_version.h"

namespace kovalin {
namespace {

// Turns the argument words into one CommandLine, driven by the table kOptions. ParseCommandLine
// hands each word to ReadLong or ReadLetters, which find its row and pass it to Apply; the row's
// function then writes into a shared Parsing. Conflicts between options are judged by CrossCheck
// after the last word, so their order on the line does not matter there. The first refusal ends
// the reading and becomes a usage error. ReadOrderOptions sends the words of one folder rule
// through the same table and checks, starting from base options, and the help, version and
// spelling texts are made here too.
template <class T>
struct Choice {
  // A view of a string literal in the tables below, so it stays valid for the whole program and
  // nothing is copied.
  std::string_view word;
  T value;
};

// InvalidChoice lists these words in the order they stand here, so a new key needs just its row to
// be both accepted and named in the usage error.
constexpr Choice<OrderKey> kOrderKeys[] = {
    {"dos", OrderKey::Dos},   {"name", OrderKey::Name}, {"natural", OrderKey::Natural},
    {"time", OrderKey::Time}, {"tags", OrderKey::Tags}, {"random", OrderKey::Random}};
// --junk: where the junk goes, or whether its files are deleted.
enum class JunkChoice { Last, Keep, Delete };
// The word gives a JunkChoice and not a JunkPlace, because "delete" says two things at once: what
// happens to the files and where the remaining junk goes. The --junk row splits it into those two
// fields.
constexpr Choice<JunkChoice> kJunkChoices[] = {
    {"last", JunkChoice::Last}, {"keep", JunkChoice::Keep}, {"delete", JunkChoice::Delete}};
constexpr Choice<FolderPlace> kFolderPlaces[] = {{"stay", FolderPlace::Stay},
                                                 {"first", FolderPlace::First},
                                                 {"last", FolderPlace::Last},
                                                 {"mixed", FolderPlace::Mixed}};

// Looks a value up by its whole word, with case. Unlike option names, values have no prefixes:
// "nat" is not taken for "natural". An empty word, as "--order=" gives, matches none of the rows
// and comes back as nothing.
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
  // The first line ends with a colon and each valid word follows on a line of its own, without a
  // final line break, which is left to whoever prints the error.
  std::string out = "invalid argument '" + std::string(word) + "' for '" + std::string(option) +
                    "'\nValid arguments are:";
  for (const Choice<T>& choice : choices) out += "\n  - '" + std::string(choice.word) + "'";
  return out;
}

// A seed: decimal digits, at most 64 bits.
std::optional<std::uint64_t> SeedOf(std::string_view text) {
  // The largest 64-bit number has 20 digits, so a longer text is refused before any arithmetic.
  // Leading zeros count as digits here: 21 zeros are refused, 20 are the seed 0.
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap without a sign. At
    // 1844674407370955161 a next digit of 5 passes, as (UINT64_MAX - 5) / 10 is that same number;
    // with a 6 the bound drops to 1844674407370955160 and the seed is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// A partition number: 1 to 999.
std::optional<int> PartitionOf(std::string_view text) {
  // Three digits at most keep the sum below within an int, so it needs no overflow test. Signs and
  // spaces are no digits and are refused as well.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != text.npos)
    return std::nullopt;
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  // "0" and "000" pass the digit test and are stopped here; "007" is partition 7. CrossCheck
  // relies on this, as it reads partition 0 as an option that was not given.
  if (value < 1) return std::nullopt;
  return value;
}

// The line as the options build it, with what is decided only once all are read.
struct Parsing {
  // Options whose meaning does not depend on others write here at once, so of two that set the
  // same field the later one wins.
  CommandLine line;
  bool help = false;
  bool version = false;
  // The actions are separate flags rather than one value, so that CrossCheck can still see that
  // two of them were asked for. A single field would keep just the last and hide the conflict.
  bool dry_run = false;
  bool list = false;
  bool progress = false;
  bool quiet = false;
  bool check = false;
  // Remembers that --player was given, because the method it sets has to be changed again if
  // --image, --unmount or --eject turns up anywhere on the line.
  bool player = false;
  // Every operand is kept, though one is the limit, so that CrossCheck can name the extra one.
  // They are views into the caller's arguments and must not outlive them.
  std::vector<std::string_view> operands;
};

// What is wrong with an option or its value; nothing when it is taken.
using Refusal = std::optional<std::string>;

// There is no optional value: an option marked Yes takes the next argument when it has no "=",
// whatever that argument looks like.
enum class TakesValue { No, Yes };

// How far an option takes the run from the original's.
enum class Lifts {
  // These cases are read by Apply, which raises the screen and the table limit before the option's
  // own function runs. The choice belongs in the row, and the functions in the table leave both
  // fields alone.
  Nothing,  // still the original's run, its screen and table included
  Screen,   // kovalin's own screen; the original's table of 1000 names stays
  Limits,   // kovalin's own run: its own screen and any number of names
};

// One row holds all that the readers need to know of an option: Find and Nearest go by its name,
// ReadLetters by its letter. Adding an option means adding a row here, a text in HelpText and,
// where it clashes with others, a rule in CrossCheck.
struct Option {
  std::string_view name;  // "--move"
  char letter;            // 'm', or 0 for none
  TakesValue value;
  Lifts lifts;
  // A plain function pointer, which a lambda without captures converts to; that lets the whole
  // table be constexpr. For an option without a value the second argument is an empty view.
  Refusal (*apply)(Parsing& parsing, std::string_view value);
};

// Every option once. A unique prefix of a name stands for it, as getopt_long takes it;
// where a prefix names several, they are listed in this order.
constexpr Option kOptions[] = {
    // The usual job in one word: --move --order=natural --folders=first --recursive,
    // junk last, and folders kept where they cannot move safely. An option after it
    // changes what it set.
    {"--player", 'p', TakesValue::No, Lifts::Limits,
     [](Parsing& p, std::string_view) -> Refusal {
       // Sets its fields outright, so position matters: "-p --order=name" orders by name, while
       // "--order=name -p" ends with the natural order. Fields it does not touch, such as junk or
       // exclude, keep what an earlier option gave them.
       p.player = true;
       p.line.method = MoveMethod::Rename;
       p.line.ordering.key = OrderKey::Natural;
       p.line.ordering.folders = FolderPlace::First;
       p.line.walk = Walk::Recursive;
       p.line.folder_fallback = FolderFallback::Stay;
       return {};
     }},
    {"--move", 'm', TakesValue::No, Lifts::Limits,
     [](Parsing& p, std::string_view) -> Refusal {
       p.line.method = MoveMethod::Rename;
       return {};
     }},
    // Still the original's run, only where it would be refused.
    {"--force", 0, TakesValue::No, Lifts::Nothing,
     [](Parsing& p, std::string_view) -> Refusal {
       // The row lifts nothing, so --force alone leaves the screen and the table limit as they are
       // without options.
       p.line.own_order = OwnOrderVolumes::RunAnyway;
       return {};
     }},
    {"--order", 0, TakesValue::Yes, Lifts::Limits,
     [](Parsing& p, std::string_view value) -> Refusal {
       // A refusal leaves the key as it was, but that is never seen, since the whole line is then
       // given up.
       const std::optional<OrderKey> key = Choose(kOrderKeys, value);
       if (!key) return InvalidChoice("--order", value, kOrderKeys);
       p.line.ordering.key = *key;
       return {};
     }},
    {"--seed", 0, TakesValue::Yes, Lifts::Screen,
     [](Parsing& p, std::string_view value) -> Refusal {
       // Kept as an optional beside the copy in ordering, because 0 is a valid seed: only the
       // optional can tell "--seed=0" from no seed at all. CrossCheck and ReadOrderOptions ask it
       // that question.
       p.line.seed = SeedOf(value);
       if (!p.line.seed) {
         return "invalid argument '" + std::string(value) +
                "' for '--seed': a number from 0 to 18446744073709551615";
       }
       // The copy that travels with the ordering; the optional above is just for the checks.
       p.line.ordering.seed = *p.line.seed;
       return {};
     }},
    {"--reverse", 0, TakesValue::No, Lifts::Limits,
     [](Parsing& p, std::string_view) -> Refusal {
       p.line.ordering.direction = Direction::Reverse;
       return {};
     }},
    {"--rules", 0, TakesValue::Yes, Lifts::Limits,
     [](Parsing& p, std::string_view value) -> Refusal {
       // Catches "--rules=" and an empty argument after --rules alike. An option at the very end
       // of the line does not get this far: ReadLong refuses it for want of an argument.
       if (value.empty()) return "option '--rules' requires a file name";
       p.line.rules = std::string(value);
       return {};
     }},
    {"--playlist", 0, TakesValue::Yes, Lifts::Limits,
     [](Parsing& p, std::string_view value) -> Refusal {
       if (value.empty()) return "option '--playlist' requires a file name";
       // A single file name: a second --playlist replaces the first, whereas --ignore-prefix,
       // --last and --exclude add to their lists.
       p.line.playlist = std::string(value);
       return {};
     }},
    {"--ignore-prefix", 0, TakesValue::Yes, Lifts::Limits,
     [](Parsing& p, std::string_view value) -> Refusal {
       if (value.empty()) return "option '--ignore-prefix' requires a prefix that is not empty";
       // Added to the list, so in a folder rule the prefix joins those of the command line, which
       // ReadOrderOptions has put there first.
       p.line.ordering.ignored_prefixes.emplace_back(value);
       return {};
     }},
    {"--ignore-case", 0, TakesValue::No, Lifts::Limits,
     [](Parsing& p, std::string_view) -> Refusal {
       p.line.ordering.letter_case = LetterCase::IgnoreAscii;
       return {};
     }},
    {"--last", 0, TakesValue::Yes, Lifts::Limits,
     [](Parsing& p, std::string_view value) -> Refusal {
       p.line.last.emplace_back(value);
       return {};
     }},
    {"--folders", 0, TakesValue::Yes, Lifts::Limits,
     [](Parsing& p, std::string_view value) -> Refusal {
       const std::optional<FolderPlace> place = Choose(kFolderPlaces, value);
       if (!place) return InvalidChoice("--folders", value, kFolderPlaces);
       p.line.ordering.folders = *place;
       return {};
     }},
    {"--junk", 0, TakesValue::Yes, Lifts::Limits,
     [](Parsing& p, std::string_view value) -> Refusal {
       const std::optional<JunkChoice> choice = Choose(kJunkChoices, value);
       if (!choice) return InvalidChoice("--junk", value, kJunkChoices);
       // Both fields are written each time, so "--junk=delete --junk=keep" ends with nothing
       // deleted. Delete also means Last for the place: JunkFilesOf picks regular files only, so
       // junk folders remain and still have to be put somewhere.
       p.line.ordering.junk = *choice == JunkChoice::Keep ? JunkPlace::Keep : JunkPlace::Last;
       p.line.junk_files = *choice == JunkChoice::Delete ? JunkFiles::Deleted : JunkFiles::Ordered;
       return {};
     }},
    {"--number", 0, TakesValue::Yes, Lifts::Limits,
     [](Parsing& p, std::string_view value) -> Refusal {
       // Tested before the template is parsed, since "undo" is a mode of its own and not a pattern
       // for names.
       if (value == "undo") {
         p.line.renumber = {RenumberMode::Undo, {}};
         return {};
       }
       const auto pattern = rebuild::ParseNumberTemplate(value);
       // The parser words its own refusal, which is passed on unchanged and becomes the usage
       // error.
       if (!pattern.ok()) return pattern.error().line;
       // Replaces mode and pattern together, so the last --number on the line decides alone and
       // nothing of an earlier one is left over.
       p.line.renumber = {RenumberMode::Template, pattern.value()};
       return {};
     }},
    {"--stamp-times", 0, TakesValue::No, Lifts::Limits,
     [](Parsing& p, std::string_view) -> Refusal {
       p.line.times = TimeStamps::Ordered;
       return {};
     }},
    {"--recursive", 'r', TakesValue::No, Lifts::Limits,
     [](Parsing& p, std::string_view) -> Refusal {
       p.line.walk = Walk::Recursive;
       return {};
     }},
    {"--exclude", 0, TakesValue::Yes, Lifts::Limits,
     [](Parsing& p, std::string_view value) -> Refusal {
       p.line.exclude.emplace_back(value);
       return {};
     }},
    {"--image", 0, TakesValue::Yes, Lifts::Limits,
     [](Parsing& p, std::string_view value) -> Refusal {
       if (value.empty()) return "option '--image' requires an argument";
       p.line.image = std::string(value);
       return {};
     }},
    {"--unmount", 0, TakesValue::No, Lifts::Limits,
     [](Parsing& p, std::string_view) -> Refusal {
       // Powering off goes further than mounting again, so --unmount never takes back an --eject.
       // Both orders of the two options end in PowerOff.
       if (p.line.stick_end != StickEnd::PowerOff) p.line.stick_end = StickEnd::MountAgain;
       return {};
     }},
    {"--eject", 0, TakesValue::No, Lifts::Limits,
     [](Parsing& p, std::string_view) -> Refusal {
       p.line.stick_end = StickEnd::PowerOff;
       return {};
     }},
    {"--partition", 0, TakesValue::Yes, Lifts::Screen,
     [](Parsing& p, std::string_view value) -> Refusal {
       // Whether the partition exists is not asked here; this settles just that the text is a
       // number from 1 to 999.
       const std::optional<int> number = PartitionOf(value);
       if (!number) {
         return "invalid partition number '" + std::string(value) + "' (partitions count from 1)";
       }
       p.line.partition = *number;
       return {};
     }},
    {"--dry-run", 'n', TakesValue::No, Lifts::Screen,
     [](Parsing& p, std::string_view) -> Refusal {
       p.dry_run = true;
       return {};
     }},
    {"--list", 0, TakesValue::No, Lifts::Screen,
     [](Parsing& p, std::string_view) -> Refusal {
       p.list = true;
       return {};
     }},
    {"--numbers", 0, TakesValue::No, Lifts::Screen,
     [](Parsing& p, std::string_view) -> Refusal {
       // Starts with the one column. ParseCommandLine widens it once all options are read, because
       // --recursive may still follow.
       p.line.numbers = NumberColumns::Folder;
       return {};
     }},
    {"--check", 0, TakesValue::No, Lifts::Screen,
     [](Parsing& p, std::string_view) -> Refusal {
       p.check = true;
       return {};
     }},
    {"--progress", 0, TakesValue::No, Lifts::Screen,
     [](Parsing& p, std::string_view) -> Refusal {
       // The display is not set yet: --quiet wants the same field, and CrossCheck has to see both
       // flags in order to refuse the pair.
       p.progress = true;
       return {};
     }},
    {"--quiet", 'q', TakesValue::No, Lifts::Screen,
     [](Parsing& p, std::string_view) -> Refusal {
       p.quiet = true;
       return {};
     }},
    {"--verbose", 'v', TakesValue::No, Lifts::Screen,
     [](Parsing& p, std::string_view) -> Refusal {
       // Naming is a field apart from the display, so --verbose goes together with --progress or
       // with --quiet.
       p.line.progress.naming = Naming::EachFile;
       return {};
     }},
    {"--help", 'h', TakesValue::No, Lifts::Screen,
     [](Parsing& p, std::string_view) -> Refusal {
       // Reading goes on after --help, so a later unknown option or a forbidden combination still
       // ends in a usage error instead of the help text.
       p.help = true;
       return {};
     }},
    {"--version", 0, TakesValue::No, Lifts::Screen,
     [](Parsing& p, std::string_view) -> Refusal {
       p.version = true;
       return {};
     }},
};

// The edit distance of two names (insertions, deletions, substitutions and swaps of
// neighbours), for the option a mistyped one most likely meant.
std::size_t Distance(std::string_view a, std::string_view b) {
  // d[i][j] is the cost of turning the first i characters of a into the first j of b. The extra
  // row and column stand for the empty beginning.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // Against an empty text the cost is one deletion, or in the next line one insertion, for each
  // character. The loops below read these borders before anything else.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // The three ways to reach a pair: drop a character of a, add one of b, or match or
      // substitute the last two.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two neighbours swapped count as one slip: "--ordre" is at distance 1 from "--order", where
      // two substitutions would make it 2. The bounds on i and j keep the look back by two inside
      // the table.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The option "--NAME" most likely meant: the nearest by edit distance, when it is near
// enough to be a slip of the keys rather than another word.
const Option* Nearest(std::string_view name) {
  const Option* nearest = nullptr;
  std::size_t best = 0;
  for (const Option& option : kOptions) {
    const std::size_t distance = Distance(name, option.name);
    // The strict comparison lets the earlier row of kOptions win a tie. The null test takes the
    // first row whatever its distance, so best is real from then on.
    if (!nearest || distance < best) {
      nearest = &option;
      best = distance;
    }
  }
  // The two dashes are left out of the length, since they match in each row and would make short
  // words look longer than they are.
  const std::size_t word = name.size() > 2 ? name.size() - 2 : 0;
  // One slip is allowed for short words and one for every three letters of longer ones. "--oder"
  // has 4 letters and may be off by 1, which reaches "--order"; a word of 9 letters may be off by
  // 3.
  return best <= std::max<std::size_t>(1, word / 3) ? nearest : nullptr;
}

// The option a "--NAME" names, whole or by a unique prefix.
struct Lookup {
  // Points into kOptions, which lasts as long as the program, so a Lookup can be copied and kept
  // freely.
  const Option* option = nullptr;  // null: none, or several
  std::vector<const Option*> candidates;
};

// Goes by the name without its value. "--rec" has one candidate and stands for --recursive; "--re"
// fits --reverse and --recursive, so option stays null and both are returned for the message.
Lookup Find(std::string_view name) {
  Lookup found;
  for (const Option& option : kOptions) {
    // A whole name wins at once, even when it begins another: without this "--number" would be
    // ambiguous, as "--numbers" starts with it too.
    if (option.name == name) return {&option, {}};
    if (option.name.starts_with(name)) found.candidates.push_back(&option);
  }
  if (found.candidates.size() == 1) found.option = found.candidates[0];
  return found;
}

// Called with two or more candidates, which appear in the order of kOptions.
std::string Ambiguous(std::string_view name, const std::vector<const Option*>& candidates) {
  std::string out = "option '" + std::string(name) + "' is ambiguous; possibilities:";
  for (const Option* candidate : candidates) out += " '" + std::string(candidate->name) + "'";
  return out;
}

// Quotes the argument as typed, value included, but measures nearness by the name alone; a long
// value after "=" would otherwise push every option out of reach.
std::string Unrecognized(std::string_view argument, std::string_view name) {
  std::string out = "unrecognized option '" + std::string(argument) + "'";
  if (const Option* nearest = Nearest(name))
    out += "; did you mean '" + std::string(nearest->name) + "'?";
  return out;
}

// The arguments still to read, and the option being taken from them.
class Reader {
 public:
  explicit Reader(std::span<const std::string_view> arguments) : arguments_(arguments) {}
  // Must be asked before each take(), which does not check for the end itself.
  bool done() const { return next_ >= arguments_.size(); }
  // Moves on for good. The readers share one Reader by reference, so a value taken for an option
  // is not met again by the main loop as an operand.
  std::string_view take() { return arguments_[next_++]; }

 private:
  std::span<const std::string_view> arguments_;
  std::size_t next_ = 0;
};

// The one way to an option's function, for long names and letters alike, so that the lifts cannot
// be forgotten. They are only ever raised: a single option of kovalin's own lifts the limit for
// the whole line, whatever comes before or after it.
Refusal Apply(Parsing& parsing, const Option& option, std::string_view value) {
  if (option.lifts != Lifts::Nothing) parsing.line.progress.screen = Screen::Own;
  if (option.lifts == Lifts::Limits) parsing.line.limit = TableLimit::None;
  return option.apply(parsing, value);
}

// "--NAME", "--NAME=VALUE" or "--NAME VALUE".
Refusal ReadLong(Parsing& parsing, std::string_view argument, Reader& rest) {
  // Splits at the first "=", so a value may contain more of them: "--last=a=b" gives the value
  // "a=b". Without one, find returns npos and substr keeps the whole argument as the name.
  const std::size_t equals = argument.find('=');
  const std::string_view name = argument.substr(0, equals);
  const Lookup found = Find(name);
  if (!found.option) {
    // A single candidate has already become found.option in Find, so here there are either several
    // or none.
    if (found.candidates.size() > 1) return Ambiguous(name, found.candidates);
    return Unrecognized(argument, name);
  }
  const Option& option = *found.option;
  if (equals != std::string_view::npos) {
    // Names the option in full even if a prefix was typed: "--rec=1" is reported as
    // '--recursive=1'.
    if (option.value == TakesValue::No)
      return "unrecognized option '" + std::string(option.name) +
             std::string(argument.substr(equals)) + "'";
    // The value may be empty, as in "--order="; whether that is allowed is up to the option's own
    // function.
    return Apply(parsing, option, argument.substr(equals + 1));
  }
  if (option.value == TakesValue::No) return Apply(parsing, option, {});
  if (rest.done()) return "option '" + std::string(option.name) + "' requires an argument";
  // The next argument is taken even if it starts with a dash, so "--order --reverse" is refused
  // with '--reverse' as an invalid order.
  return Apply(parsing, option, rest.take());
}

// "-recursive", "-order=name": a long option's name, or a slip of one, behind one dash.
Refusal LongWordBehindOneDash(std::string_view argument) {
  const std::size_t equals = argument.find('=');
  // Adds the missing dash, so that Find and Nearest can compare the word with the names in the
  // table: "-order=name" becomes "--order".
  const std::string name = "-" + std::string(argument.substr(0, equals));
  if (name.size() < 5) return std::nullopt;  // "-mx": letters, not a word
  const Lookup found = Find(name);
  const Option* meant = found.option ? found.option : Nearest(name);
  if (!meant) return std::nullopt;
  // Keeps the "=" with the value, so the suggestion can be typed as it is shown: "-oder=name"
  // leads to '--order=name'.
  const std::string_view value = equals == std::string_view::npos ? "" : argument.substr(equals);
  return "option '" + std::string(argument) + "' has one dash; long options take two: '" +
         std::string(meant->name) + std::string(value) + "'";
}

// "-mr", "-m -r": letters of options; one that takes a value takes the rest of the
// word, or the next argument.
Refusal ReadLetters(Parsing& parsing, std::string_view argument, Reader& rest) {
  // Starts after the dash. "-mr" applies --move, then --recursive, as if they had been given
  // apart.
  for (std::size_t i = 1; i < argument.size(); ++i) {
    const char letter = argument[i];
    const Option* option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                        [&](const Option& o) { return o.letter == letter; });
    if (option == std::end(kOptions)) {
      // Asked only when a letter is unknown, so real clusters are never mistaken for words. In
      // "-recursive" the r has been applied already when the e fails; that does no harm, because a
      // refusal drops everything read so far.
      if (Refusal long_word = LongWordBehindOneDash(argument)) return long_word;
      return "invalid option -- '" + std::string(1, letter) + "'";
    }
    if (option->value == TakesValue::No) {
      if (Refusal refusal = Apply(parsing, *option, {})) return refusal;
      continue;
    }
    if (i + 1 < argument.size()) return Apply(parsing, *option, argument.substr(i + 1));
    if (rest.done()) return "option requires an argument -- '" + std::string(1, letter) + "'";
    return Apply(parsing, *option, rest.take());
  }
  return {};
}

// Starts from a fresh CommandLine, so none of the options read before the error reach the caller.
CommandLine UsageError(std::string error) {
  CommandLine bad;
  bad.action = Action::UsageError;
  bad.error = std::move(error);
  return bad;
}

// The rules between options, once all are read.
Refusal CrossCheck(const Parsing& parsing) {
  // The rules are tried from top to bottom and the first one broken gives the message. Some lean
  // on those before them, so their order matters.
  const CommandLine& line = parsing.line;
  if (parsing.operands.size() > 1)
    return "extra operand '" + std::string(parsing.operands[1]) + "'";
  if (parsing.dry_run && parsing.list) return "--dry-run and --list cannot be combined";
  // --dry-run and --list together were refused just above, so naming one of them here is enough.
  if (parsing.check && (parsing.dry_run || parsing.list))
    return std::string("--check and ") + (parsing.dry_run ? "--dry-run" : "--list") +
           " cannot be combined";
  if (line.numbers && !parsing.dry_run && !parsing.list)
    return "--numbers applies to --list and --dry-run only";
  if (line.partition != 0 && !line.image) return "--partition needs --image";
  const bool unmounts = line.stick_end != StickEnd::StaysMounted;
  // Reads "--unmount" when neither option was given as well; the messages below use it only after
  // asking for unmounts.
  const std::string_view unmount_name =
      line.stick_end == StickEnd::PowerOff ? "--eject" : "--unmount";
  if (unmounts && line.image) return std::string(unmount_name) + " and --image cannot be combined";
  if (unmounts && parsing.operands.empty())
    return std::string(unmount_name) + " needs the DIRECTORY of a mounted stick";
  // The image engine orders an unmounted volume, under --image and --unmount alike.
  const std::string engine = line.image ? "--image" : std::string(unmount_name);
  // An unmounted volume's files are never written: only its directories' entries are.
  if ((line.image || unmounts) && line.junk_files == JunkFiles::Deleted)
    return "--junk=delete and " + engine +
           " cannot be combined (an unmounted volume's files are not deleted; --junk=last puts "
           "them last)";
  if ((line.image || unmounts) && line.times == TimeStamps::Ordered)
    return "--stamp-times and " + engine + " cannot be combined";
  // The old names are kept for the folder of a mounted volume.
  if ((line.image || unmounts) && line.renumber.mode != RenumberMode::Off)
    return "--number and " + engine +
           " cannot be combined (renumber the mounted stick: kovalin "
           "--number=... DIRECTORY)";
  // --dry-run is not in this list: it may be combined with --number.
  if (line.renumber.mode != RenumberMode::Off && (parsing.check || parsing.list))
    return std::string("--number and ") + (parsing.check ? "--check" : "--list") +
           " cannot be combined";
  // A mounted stick is checked where it stands.
  if (unmounts && parsing.check)
    return std::string("--check and ") + std::string(unmount_name) + " cannot be combined";
  // ParseCommandLine has turned the method of --player back into Copy for such volumes before this
  // runs. That is why "-p --unmount" passes, while --move without -p is refused.
  if ((line.image || unmounts) && line.method == MoveMethod::Rename)
    return "--move and " + engine + " cannot be combined";
  // A playlist on the mounted stick names its files by the mount's paths, which the
  // volume does not know once it is unmounted.
  if (unmounts && line.playlist) return "--playlist and " + engine + " cannot be combined";
  if (parsing.progress && parsing.quiet) return "--progress and --quiet cannot be combined";
  // Asks whether a seed was given, not for its value. For a folder rule the key may come from the
  // base options, so under a random command line a rule can give --seed alone.
  if (line.seed && line.ordering.key != OrderKey::Random)
    return "--seed applies to --order=random only";
  // A shuffle read backwards is just another shuffle: --reverse would promise an order
  // it cannot make.
  if (line.ordering.key == OrderKey::Random && line.ordering.direction == Direction::Reverse)
    return "--reverse and --order=random cannot be combined";
  return {};
}

// Help comes before version, and both before the actions that touch a directory. The last three
// flags exclude one another after CrossCheck, so their order here decides nothing.
Action ActionOf(const Parsing& parsing) {
  if (parsing.help) return Action::Help;
  if (parsing.version) return Action::Version;
  if (parsing.dry_run) return Action::DryRun;
  if (parsing.list) return Action::List;
  if (parsing.check) return Action::Check;
  return Action::Run;
}

// The table of exit codes as --help shows it: the code, then its lines indented.
std::string ExitStatusText() {
  std::string text;
  for (const ExitMeaning& row : kExitMeanings) {
    text += " " + std::to_string(row.code) + "  ";
    // A line break in a meaning gets four spaces after it, the width of a space, a one-digit code
    // and two spaces, so the further lines stand under the first.
    for (const char c : row.meaning) text += c == '\n' ? std::string("\n    ") : std::string(1, c);
    text += "\n";
  }
  return text + " other  " + std::string(kOtherExitCodes) + "\n";
}

}  // namespace

// Expects the arguments without the program's name, as the first word is read like any other.
// Options and operands may be mixed freely, and the names that go into the result are copied into
// strings of their own.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
  Parsing parsing;
  Reader rest(arguments);
  bool options_ended = false;
  while (!rest.done()) {
    const std::string_view argument = rest.take();
    // "-" alone is a name, as usual; so is everything after "--".
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      // How many operands there may be is left to CrossCheck, so an unknown option further on is
      // reported before an extra operand.
      parsing.operands.push_back(argument);
      continue;
    }
    // Only the first "--" ends the options; a second one is caught by the test above and becomes
    // an operand.
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    // The test above has made sure of two characters, so argument[1] is there. Either reader may
    // take one more argument from rest as a value.
    const Refusal refusal = argument[1] == '-' ? ReadLong(parsing, argument, rest)
                                               : ReadLetters(parsing, argument, rest);
    if (refusal) return UsageError(*refusal);
  }
  // On an unmounted volume nothing is moved by rename: -p orders its entries in place.
  if (parsing.player && (parsing.line.image || parsing.line.stick_end != StickEnd::StaysMounted))
    parsing.line.method = MoveMethod::Copy;
  if (parsing.line.numbers && parsing.line.walk == Walk::Recursive)
    parsing.line.numbers = NumberColumns::FolderAndVolume;
  // Has to come after the method of --player is adjusted, or every "-p --image" would be refused
  // for --move.
  if (const Refusal refusal = CrossCheck(parsing)) return UsageError(*refusal);

  // From here on parsing.line is moved from. What follows, ActionOf included, may read just the
  // flags and operands of parsing.
  CommandLine line = std::move(parsing.line);
  // CrossCheck has refused the two together, so at most one of these lines takes effect.
  if (parsing.progress) line.progress.display = Display::StatusLine;
  if (parsing.quiet) line.progress.display = Display::Quiet;
  line.action = ActionOf(parsing);
  // There is at most one operand by now. Without any, directory keeps its default.
  if (!parsing.operands.empty()) line.directory = std::string(parsing.operands[0]);
  return line;
}

// The options a rule may give: those that say how one folder is ordered. What a run
// does beyond that (its engine, its walk, what it writes or deletes) is the command
// line's alone.
constexpr std::string_view kOrderOptionNames[] = {"--order",         "--reverse",     "--folders",
                                                  "--ignore-prefix", "--ignore-case", "--last",
                                                  "--playlist",      "--seed"};

// Lays the words of one rule over the base options. What the rule does not mention stays as in
// base; its --last patterns and ignored prefixes are added to those of base, while its key, folder
// place and playlist replace them.
Expected<OrderOptions, std::string> ReadOrderOptions(std::span<const std::string_view> words,
                                                     const OrderOptions& base) {
  // Its line.seed starts empty although the base's ordering may carry a seed, so that the checks
  // below can tell whether the rule itself gave one.
  Parsing parsing;
  parsing.line.ordering = base.ordering;
  parsing.line.last = base.last;
  parsing.line.playlist = base.playlist;
  // The base's seed stands unless the rule gives its own.
  const std::uint64_t base_seed = base.ordering.seed;
  Reader rest(words);
  while (!rest.done()) {
    const std::string_view word = rest.take();
    // Refuses operands, single letters and a bare "--", so a rule has long options only and
    // parsing.operands stays empty.
    if (word.size() < 3 || !word.starts_with("--")) {
      return std::string(std::string("'") + std::string(word) +
                         "' is no option (a rule is a folder pattern, then its order options)");
    }
    // Looks the name up as ReadLong will, so a prefix is judged by the option it stands for:
    // "--rev" counts as --reverse. The whole table is searched, so "--re" stays ambiguous even
    // though a rule may not use --recursive.
    const Lookup found = Find(word.substr(0, word.find('=')));
    if (found.option != nullptr &&
        std::find(std::begin(kOrderOptionNames), std::end(kOrderOptionNames), found.option->name) ==
            std::end(kOrderOptionNames)) {
      // This list repeats kOrderOptionNames by hand, and the two have to be changed together. An
      // unknown or ambiguous name does not come here; ReadLong below refuses it in its own words.
      return std::string("'" + std::string(found.option->name) +
                         "' is no order option; a rule takes --order, --reverse, --folders, "
                         "--ignore-prefix, --ignore-case, --last, --playlist and --seed");
    }
    // May take the following word as the value, so "--order name" works in a rule just as
    // "--order=name" does.
    if (const Refusal refusal = ReadLong(parsing, word, rest)) return *refusal;
  }
  if (const Refusal refusal = CrossCheck(parsing)) return *refusal;
  // A shuffle a rule asks for is made again by its seed: the dry run shows what the run
  // makes.
  if (parsing.line.ordering.key == OrderKey::Random && !parsing.line.seed &&
      base.ordering.key != OrderKey::Random) {
    // A rule under a command line that is random itself needs no seed of its own, since the one in
    // base serves.
    return std::string(std::string("--order=random in a rule needs --seed=N"));
  }
  if (!parsing.line.seed) parsing.line.ordering.seed = base_seed;
  // Only these three parts leave the function. The screen and limit that Apply has set along the
  // way belong to the throwaway line and are dropped with it.
  return OrderOptions{parsing.line.ordering, parsing.line.last, parsing.line.playlist};
}

// Hands out the names, letters and value flags of kOptions in table order, without the functions
// behind them. The letter is 0 where an option has none.
std::vector<OptionSpelling> OptionSpellings() {
  std::vector<OptionSpelling> spellings;
  for (const Option& option : kOptions)
    spellings.push_back({option.name, option.letter, option.value == TakesValue::Yes});
  return spellings;
}

// Written by hand apart from the exit codes, which ExitStatusText takes from their table. Nothing
// ties the text to kOptions, so a changed option or default has to be changed here as well.
std::string HelpText() {
  return "Usage: kovalin [OPTION]... [DIRECTORY]\n"
         "  or:  kovalin --image=PATH [OPTION]... [FOLDER]\n"
         "  or:  kovalin --unmount [OPTION]... DIRECTORY\n"
         "Put the files of DIRECTORY (default: the current directory) into name order\n"
         "on disk: every file is moved into the holding directory \"zk_temp\" and back\n"
         "in sorted order, so that FAT and exFAT volumes list them sorted.\n"
         "The usual job, a whole music stick as people count tracks:\n"
         "  kovalin -p /media/you/STICK\n"
         "The fast way, which orders folders on exFAT too (it unmounts the stick, orders\n"
         "it in place and mounts it again; the desktop may ask for your password):\n"
         "  kovalin -p --unmount /media/you/STICK\n"
         "\n"
         "  -p, --player     the usual job in one word: --move --order=natural\n"
         "                   and --folders=first --recursive, with junk last;\n"
         "                   where folders cannot be moved safely (exFAT under the\n"
         "                   kernel's driver) they keep their places, said in one line\n"
         "                     e.g.  kovalin -p /media/you/STICK\n"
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
         "      --rules=FILE  each folder's order options from FILE: a line is a folder\n"
         "                   pattern relative to DIRECTORY (\"**\" any folders below,\n"
         "                   \".\" DIRECTORY itself), then the order options for it\n"
         "                   (of --order, --reverse, --folders, --ignore-prefix, the\n"
         "                   options --ignore-case, --last, --seed, and --playlist,\n"
         "                   relative to DIRECTORY); \"#\" comments; the last rule that\n"
         "                   matches a folder orders it, the command line the rest; a\n"
         "                   dry run names the rule of each folder\n"
         "                     e.g.  kovalin -p --rules=stick.rules /media/stick\n"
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
         "      --junk=WHAT  the files and folders operating systems leave (._* AppleDouble\n"
         "                   files, .DS_Store, Thumbs.db, desktop.ini, .Trash-1000, ...,\n"
         "                   listed in the README): last (the default of kovalin's own\n"
         "                   options: after every other entry, not entered), keep (ordered\n"
         "                   as any name), delete (their files deleted, each named; never\n"
         "                   a folder, never with --image)\n"
         "                     e.g.  kovalin -p --junk=delete /media/you/STICK\n"
         "      --number=TEMPLATE  rename the files, in the order, to TEMPLATE: {n} the\n"
         "                   number, {n:03} zero-padded, {name} the name without a number\n"
         "                   it begins with, {ext} its extension; or a preset: prefix\n"
         "                   (001 Title.mp3), dfplayer (001.mp3, at most 255),\n"
         "                   dfplayer-mp3 (0001.mp3, at most 3000); undo puts the old\n"
         "                   names back (kept in ~/.local/state/kovalin)\n"
         "                     e.g.  kovalin -p --number=prefix /media/you/STICK\n"
         "      --stamp-times  set the files' modification times to the order, oldest\n"
         "                   first, two seconds apart, ending at the run's time, for\n"
         "                   players that sort by date; nothing undoes it\n"
         "                     e.g.  kovalin -p --stamp-times /media/you/STICK\n"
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
         "      --unmount    order the mounted FAT or exFAT stick or card that holds\n"
         "                   DIRECTORY the way --image does, which is faster and orders\n"
         "                   folders on exFAT: unmount it (through the desktop's disk\n"
         "                   service, udisks2, or as root), order it, mount it again;\n"
         "                   the desktop may ask for a password to open the stick\n"
         "                     e.g.  kovalin --unmount --recursive /media/me/STICK\n"
         "      --eject      as --unmount, then power the stick off instead of mounting\n"
         "                   it again, so that it can be pulled\n"
         "                     e.g.  kovalin --eject --order=natural /media/me/STICK\n"
         "      --partition=N  with --image: the volume of partition N of PATH's\n"
         "                   partition table (default: the first FAT or exFAT volume)\n"
         "                     e.g.  kovalin --image=/dev/sdb --partition=2\n"
         "  -n, --dry-run    print the order a run would produce, one name per line;\n"
         "                   changes nothing\n"
         "                     e.g.  kovalin --dry-run --order=natural /media/stick\n"
         "      --list       print the current order of the files, one name per line;\n"
         "                   changes nothing\n"
         "                     e.g.  kovalin --list /media/stick\n"
         "      --numbers    with --list or --dry-run: each line starts with the number a\n"
         "                   player gives the file (a folder's files counted in entry\n"
         "                   order; folders marked \"-\", junk and hidden files counted\n"
         "                   and flagged); with --recursive a second column counts across\n"
         "                   the volume, depth first\n"
         "                     e.g.  kovalin --list --numbers -r /media/you/STICK\n"
         "      --check      with the same order options as a run: exit 0 when every\n"
         "                   folder already stands in that order on disk, 3 when one does\n"
         "                   not (its first entry out of place named); writes nothing\n"
         "                     e.g.  kovalin -p --check /media/you/STICK\n"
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
         "Exit status:\n" +
         ExitStatusText() +
         "With --recursive the exit status is the highest of all directories'.\n";
}

// As GNU programs say it: the version, the copyright, the licence, no warranty.
std::string VersionText() {
  // The first piece is made a std::string so that + joins text; two plain character pointers could
  // not be added.
  return std::string("kovalin ") + KOVALIN_VERSION +
         "\n"
         "Copyright (C) 2026 the kovalin developers.\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace kovalin
