// The command line: what each argument list asks for. A wrong argument never reaches
// an action that touches the directory.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/command_line.h"

namespace kovalin {
namespace {

// The last two members have defaults, so a row names a method or directory only where it differs
// from a bare run. In a usage-error row they carry no expectation.
struct Row {
  std::vector<std::string_view> arguments;
  Action action;
  MoveMethod method = MoveMethod::Copy;
  // No operand is std::nullopt, which differs from an operand that is an empty string.
  std::optional<std::string> directory = std::nullopt;
};

// A command line the parser refuses, with the line it tells.
struct Bad {
  // The views point at string literals in the tables, so they stay valid for as long as a row is
  // used.
  std::vector<std::string_view> arguments;
  const char* error;
};

// The whole message is compared, line breaks and lists of valid values included, so a change of
// wording in the parser has to be made in these tables too. The checks are EXPECTs, so one bad row
// does not hide the rest.
void ExpectRefused(const std::vector<Bad>& bad) {
  for (const Bad& row : bad) {
    const CommandLine line = ParseCommandLine(row.arguments);
    EXPECT_EQ(line.action, Action::UsageError);
    EXPECT_EQ(line.error, row.error);
  }
}

TEST(CommandLine, Table) {
  // The action and the method are independent, so --move survives next to --dry-run. Of --help and
  // --version the rows show help winning. A lone "-" and "/?" are operands, and after "--" so is
  // anything that looks like an option; a second operand is an error.
  const std::vector<Row> rows = {
      {{}, Action::Run},
      {{"-h"}, Action::Help},
      {{"--help"}, Action::Help},
      {{"--version"}, Action::Version},
      {{"--help", "--version"}, Action::Help},
      {{"--move"}, Action::Run, MoveMethod::Rename},
      {{"--dry-run"}, Action::DryRun},
      {{"--move", "--dry-run"}, Action::DryRun, MoveMethod::Rename},
      {{"--list"}, Action::List},
      {{"music"}, Action::Run, MoveMethod::Copy, "music"},
      {{"--move", "/media/stick"}, Action::Run, MoveMethod::Rename, "/media/stick"},
      {{"/media/stick", "--move"}, Action::Run, MoveMethod::Rename, "/media/stick"},
      {{"--list", "a dir"}, Action::List, MoveMethod::Copy, "a dir"},
      {{"-"}, Action::Run, MoveMethod::Copy, "-"},
      {{"--", "--help"}, Action::Run, MoveMethod::Copy, "--help"},
      {{"--", "-h"}, Action::Run, MoveMethod::Copy, "-h"},
      {{"--move", "--", "--move"}, Action::Run, MoveMethod::Rename, "--move"},
      // Usage errors: nothing else of the line counts, --help included.
      {{"--bogus"}, Action::UsageError},
      {{"-x"}, Action::UsageError},
      {{"-hx"}, Action::UsageError},
      {{"--help", "--bogus"}, Action::UsageError},
      {{"--help=yes"}, Action::UsageError},
      {{"--move=1"}, Action::UsageError},
      {{"--Help"}, Action::UsageError},
      {{"a", "b"}, Action::UsageError},
      {{"--help", "a", "b"}, Action::UsageError},
      {{"--", "a", "b"}, Action::UsageError},
      {{"--dry-run", "--list"}, Action::UsageError},
      {{"/?"}, Action::Run, MoveMethod::Copy, "/?"},
  };
  for (const Row& row : rows) {
    std::string shown;
    // The brackets keep argument boundaries visible in a failure: one argument "a dir" shows as [a
    // dir], two would show as [a][dir].
    for (const std::string_view a : row.arguments) shown += "[" + std::string(a) + "]";
    SCOPED_TRACE(shown);
    const CommandLine line = ParseCommandLine(row.arguments);
    EXPECT_EQ(line.action, row.action);
    // The wording is left to the tables of refused lines; here it is enough that some message
    // exists. Method and directory are skipped because the row does not set them.
    if (row.action == Action::UsageError) {
      EXPECT_FALSE(line.error.empty());
      continue;
    }
    EXPECT_EQ(line.method, row.method);
    EXPECT_EQ(line.directory, row.directory);
  }
}

// The expected effect of the ordering options. The limit defaults to None, since most of these
// options lift the table; rows that keep the original's table have to say so.
struct OrderRow {
  std::vector<std::string_view> arguments;
  Ordering ordering;
  Walk walk = Walk::ThisDirectory;
  std::vector<std::string> exclude = {};
  TableLimit limit = TableLimit::None;
};

TEST(CommandLine, OrderOptions) {
  // "--order=dos" asks for the default order and still lifts the limit, so what counts is that the
  // option was given, not its value. A later --order replaces an earlier one, whereas each
  // --exclude adds a pattern, and "--exclude=" adds an empty one.
  const std::vector<OrderRow> rows = {
      {{}, {}, Walk::ThisDirectory, {}, TableLimit::Original},
      {{"--dry-run", "stick"}, {}, Walk::ThisDirectory, {}, TableLimit::Original},
      {{"--force"}, {}, Walk::ThisDirectory, {}, TableLimit::Original},
      {{"--move"}, {}},
      {{"--order=dos"}, {}},
      {{"--order=natural"}, {OrderKey::Natural}},
      {{"--order", "time", "--reverse"}, {OrderKey::Time, Direction::Reverse}},
      {{"--order=name", "--order=natural"}, {OrderKey::Natural}},
      {{"--folders=first", "--recursive"},
       {OrderKey::Dos, Direction::Forward, FolderPlace::First},
       Walk::Recursive},
      {{"--folders", "mixed"}, {OrderKey::Dos, Direction::Forward, FolderPlace::Mixed}},
      {{"--folders=stay"}, {}},
      {{"--exclude=cover.*", "--exclude", "*.m3u", "--exclude="},
       {},
       Walk::ThisDirectory,
       {"cover.*", "*.m3u", ""}},
  };
  for (const OrderRow& row : rows) {
    std::string shown;
    for (const std::string_view a : row.arguments) shown += "[" + std::string(a) + "]";
    SCOPED_TRACE(shown);
    const CommandLine line = ParseCommandLine(row.arguments);
    // A refused line would make the comparisons below meaningless, so the test stops here and
    // shows the parser's message.
    ASSERT_NE(line.action, Action::UsageError) << line.error;
    // Just the three members that the rows set are compared; prefixes, letter case, seed and junk
    // have tests of their own further down.
    EXPECT_EQ(line.ordering.key, row.ordering.key);
    EXPECT_EQ(line.ordering.direction, row.ordering.direction);
    EXPECT_EQ(line.ordering.folders, row.ordering.folders);
    EXPECT_EQ(line.walk, row.walk);
    EXPECT_EQ(line.exclude, row.exclude);
    EXPECT_EQ(line.limit, row.limit);
  }
  // Values are matched with their case, so "Natural" is refused although "natural" is valid. A
  // near miss in the name is suggested without its value, while "--reverse=yes" gets no
  // suggestion: the name is right, but the option takes no value.
  const std::vector<Bad> bad = {
      {{"--order"}, "option '--order' requires an argument"},
      {{"--order=Natural"},
       "invalid argument 'Natural' for '--order'\nValid arguments are:\n  - 'dos'\n  - 'name'\n"
       "  - 'natural'\n  - 'time'\n  - 'tags'\n  - 'random'"},
      {{"--folders=top"},
       "invalid argument 'top' for '--folders'\nValid arguments are:\n  - 'stay'\n  - 'first'\n"
       "  - 'last'\n  - 'mixed'"},
      {{"--exclude"}, "option '--exclude' requires an argument"},
      {{"--orders=name"}, "unrecognized option '--orders=name'; did you mean '--order'?"},
      {{"--reverse=yes"}, "unrecognized option '--reverse=yes'"},
  };
  ExpectRefused(bad);
  // An option's value is not an operand, even when it looks like a directory.
  const std::vector<std::string_view> playlist_then_operand = {"--playlist", "stick", "music"};
  // "stick" is consumed by --playlist, leaving "music" as the single operand. Were both taken as
  // operands, the line would be refused for having two.
  EXPECT_EQ(ParseCommandLine(playlist_then_operand).directory, "music");
  const std::vector<std::string_view> value_then_operand = {"--exclude", "music", "stick"};
  EXPECT_EQ(ParseCommandLine(value_then_operand).directory, "stick");
}

// Unique prefixes of long options and the short options stand for the long ones; a
// separate value and everything after "--" are taken as they are.
TEST(CommandLine, PrefixesAndShortOptions) {
  // A prefix has to be long enough to fit one option: "--vers" does, while "--ver" in the table
  // below does not. Letters can be bundled, so "-mnr" sets method, action and walk at once. In
  // "--exclude -m d" the "-m" is the pattern, which is why the method stays Copy.
  const struct {
    std::vector<std::string_view> arguments;
    Action action;
    MoveMethod method = MoveMethod::Copy;
    Walk walk = Walk::ThisDirectory;
    std::optional<std::string> directory = std::nullopt;
  } rows[] = {
      {{"--mov"}, Action::Run, MoveMethod::Rename},
      {{"--m"}, Action::Run, MoveMethod::Rename},
      {{"--dry", "--mo"}, Action::DryRun, MoveMethod::Rename},
      {{"--vers"}, Action::Version},
      {{"--h"}, Action::Help},
      {{"-m"}, Action::Run, MoveMethod::Rename},
      {{"-n"}, Action::DryRun},
      {{"-mnr", "stick"}, Action::DryRun, MoveMethod::Rename, Walk::Recursive, "stick"},
      {{"-r", "-m"}, Action::Run, MoveMethod::Rename, Walk::Recursive},
      {{"--rec"}, Action::Run, MoveMethod::Copy, Walk::Recursive},
      {{"--", "-m"}, Action::Run, MoveMethod::Copy, Walk::ThisDirectory, "-m"},
      {{"--", "--mov"}, Action::Run, MoveMethod::Copy, Walk::ThisDirectory, "--mov"},
      {{"--exclude", "-m", "d"}, Action::Run, MoveMethod::Copy, Walk::ThisDirectory, "d"},
      {{"--exc", "--mov", "d"}, Action::Run, MoveMethod::Copy, Walk::ThisDirectory, "d"},
  };
  for (const auto& row : rows) {
    std::string shown;
    for (const std::string_view a : row.arguments) shown += "[" + std::string(a) + "]";
    SCOPED_TRACE(shown);
    const CommandLine line = ParseCommandLine(row.arguments);
    ASSERT_EQ(line.action, row.action) << line.error;
    EXPECT_EQ(line.method, row.method);
    EXPECT_EQ(line.walk, row.walk);
    EXPECT_EQ(line.directory, row.directory);
  }
  // Quiet and verbose set different members, display and naming, so the bundle keeps both instead
  // of one undoing the other.
  const std::vector<std::string_view> quiet_verbose = {"-qv"};
  EXPECT_EQ(ParseCommandLine(quiet_verbose).progress.display, Display::Quiet);
  EXPECT_EQ(ParseCommandLine(quiet_verbose).progress.naming, Naming::EachFile);
  // A shortened name takes its value in either form, after "=" or as the next argument.
  const std::vector<std::string_view> prefix_with_value = {"--ord=natural", "--fol", "first",
                                                           "--exc=a*"};
  const CommandLine valued = ParseCommandLine(prefix_with_value);
  EXPECT_EQ(valued.ordering.key, OrderKey::Natural);
  EXPECT_EQ(valued.ordering.folders, FolderPlace::First);
  EXPECT_EQ(valued.exclude, (std::vector<std::string>{"a*"}));

  // An ambiguous prefix lists its candidates. Once a prefix is resolved the message uses the full
  // name, so "--mov=1" is reported as '--move=1' and "--ord" as '--order'.
  const struct {
    std::vector<std::string_view> arguments;
    const char* error;
  } bad[] = {
      {{"--re"}, "option '--re' is ambiguous; possibilities: '--reverse' '--recursive'"},
      {{"--ver"}, "option '--ver' is ambiguous; possibilities: '--verbose' '--version'"},
      {{"--ignore"},
       "option '--ignore' is ambiguous; possibilities: '--ignore-prefix' '--ignore-case'"},
      {{"-mx"}, "invalid option -- 'x'"},
      {{"--mov=1"}, "unrecognized option '--move=1'"},
      {{"--ord"}, "option '--order' requires an argument"},
  };
  for (const auto& row : bad) {
    const CommandLine line = ParseCommandLine(row.arguments);
    EXPECT_EQ(line.action, Action::UsageError) << row.error;
    EXPECT_EQ(line.error, row.error);
  }
}

// A slip of the keys names the option meant; a word far from every option names none.
TEST(CommandLine, SlipsNameTheOptionMeant) {
  // Swapped or missing letters and wrong case lead to a suggestion. After one dash the parser has
  // to tell a long word from bundled letters: "-move" resembles --move, but "-mrx" is read as
  // letters and fails at x. "-verbsoe" has both slips and still finds --verbose, while
  // "-xylophone" resembles no option and is reported by its first letter.
  const std::vector<Bad> bad = {
      {{"--mvoe"}, "unrecognized option '--mvoe'; did you mean '--move'?"},
      {{"--recusive", "d"}, "unrecognized option '--recusive'; did you mean '--recursive'?"},
      {{"--verison"}, "unrecognized option '--verison'; did you mean '--version'?"},
      {{"--Help"}, "unrecognized option '--Help'; did you mean '--help'?"},
      {{"--dryrun"}, "unrecognized option '--dryrun'; did you mean '--dry-run'?"},
      {{"--ordre=name"}, "unrecognized option '--ordre=name'; did you mean '--order'?"},
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"--x"}, "unrecognized option '--x'"},
      {{"--removal"}, "unrecognized option '--removal'"},
      // One dash before a long word.
      {{"-recursive"}, "option '-recursive' has one dash; long options take two: '--recursive'"},
      {{"-move", "d"}, "option '-move' has one dash; long options take two: '--move'"},
      {{"-order=name"}, "option '-order=name' has one dash; long options take two: '--order=name'"},
      {{"-dry"}, "option '-dry' has one dash; long options take two: '--dry-run'"},
      {{"-verbsoe"}, "option '-verbsoe' has one dash; long options take two: '--verbose'"},
      {{"-mx"}, "invalid option -- 'x'"},
      {{"-mrx"}, "invalid option -- 'x'"},
      {{"-xylophone"}, "invalid option -- 'x'"},
  };
  ExpectRefused(bad);
}

// Which options leave the run the original's: its screen, and its table of 1000 names.
TEST(CommandLine, WhatEachOptionLifts) {
  // Screen and limit are checked as a pair because options lift them separately: --verbose, -q,
  // --dry-run and --progress change the screen but keep the table, while -m, -r and the ordering
  // options lift both. In the third row "-m" follows "--" and is therefore an operand; in the
  // --exclude row it is a value, and the exclusion itself lifts the limit.
  const struct {
    std::vector<std::string_view> arguments;
    Screen screen;
    TableLimit limit;
  } rows[] = {
      {{}, Screen::Original, TableLimit::Original},
      {{"--force"}, Screen::Original, TableLimit::Original},
      {{"--for", "--", "-m"}, Screen::Original, TableLimit::Original},
      {{"-"}, Screen::Original, TableLimit::Original},
      {{"--verbose"}, Screen::Own, TableLimit::Original},
      {{"-q"}, Screen::Own, TableLimit::Original},
      {{"--dry-run"}, Screen::Own, TableLimit::Original},
      {{"--progress"}, Screen::Own, TableLimit::Original},
      {{"--order=random", "--seed=1"}, Screen::Own, TableLimit::None},
      {{"-m"}, Screen::Own, TableLimit::None},
      {{"--force", "-r"}, Screen::Own, TableLimit::None},
      {{"--exclude", "-m"}, Screen::Own, TableLimit::None},
      {{"--image=x", "--partition=2"}, Screen::Own, TableLimit::None},
  };
  for (const auto& row : rows) {
    std::string shown;
    for (const std::string_view a : row.arguments) shown += "[" + std::string(a) + "]";
    SCOPED_TRACE(shown);
    const CommandLine line = ParseCommandLine(row.arguments);
    ASSERT_NE(line.action, Action::UsageError) << line.error;
    EXPECT_EQ(line.progress.screen, row.screen);
    EXPECT_EQ(line.limit, row.limit);
  }
}

TEST(CommandLine, VersionAsGnuProgramsSayIt) {
  const std::string text = VersionText();
  // With a start position of 0, rfind can match at the very beginning alone, so this tests how the
  // text starts; a plain find would also accept the words later on.
  EXPECT_EQ(text.rfind("kovalin ", 0), 0u);
  for (const char* part : {"Copyright (C) ", "License MIT", "free software", "NO WARRANTY"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

TEST(CommandLine, ProgressStyles) {
  // The defaults are those of a bare run. --progress and --quiet both choose the display and so
  // exclude each other; --verbose chooses the naming and goes with either.
  const struct {
    std::vector<std::string_view> arguments;
    Action action;
    Display display = Display::Counters;
    Naming naming = Naming::Silent;
  } rows[] = {
      {{}, Action::Run},
      {{"--progress"}, Action::Run, Display::StatusLine},
      {{"--quiet"}, Action::Run, Display::Quiet},
      {{"--verbose"}, Action::Run, Display::Counters, Naming::EachFile},
      {{"--move", "--progress", "--verbose", "dir"},
       Action::Run,
       Display::StatusLine,
       Naming::EachFile},
      {{"--quiet", "--verbose"}, Action::Run, Display::Quiet, Naming::EachFile},
      {{"--progress", "--quiet"}, Action::UsageError},
      {{"--progress=1"}, Action::UsageError},
  };
  for (const auto& row : rows) {
    const CommandLine line = ParseCommandLine(row.arguments);
    EXPECT_EQ(line.action, row.action) << row.arguments.size();
    // A refused line has no display or naming worth checking, and its row leaves both at their
    // defaults.
    if (row.action == Action::UsageError) continue;
    EXPECT_EQ(line.progress.display, row.display) << row.arguments.size();
    EXPECT_EQ(line.progress.naming, row.naming) << row.arguments.size();
  }
}

// --help shows every option the parser takes, with its letter and, for one that takes a
// value, as "--order=VALUE"; each spelling it shows is taken.
TEST(CommandLine, HelpNamesEveryOption) {
  const std::string help = HelpText();
  EXPECT_EQ(help.rfind("Usage: kovalin ", 0), 0u);
  // The list of spellings comes from the program, so an option added to it is checked here without
  // a change to this test.
  for (const OptionSpelling& option : OptionSpellings()) {
    const std::string name(option.name);
    // Both forms put the long name in the same column: "  -m, " is six characters wide, and an
    // option without a letter gets six blanks instead.
    std::string shown = option.letter ? std::string{' ', ' ', '-', option.letter, ','} + " " + name
                                      : "      " + name;
    // The ending closes the name. Without it a search for "--number" would also be satisfied by
    // the line of "--numbers", and a missing help line would go unnoticed.
    shown += option.takes_value ? "=" : "  ";
    // The line break in front ties the match to the start of a line, so a mention of the option
    // inside another one's description does not count.
    EXPECT_NE(help.find("\n" + shown), std::string::npos) << "--help shows no '" << shown << "'";
    std::vector<std::string> spelled = {name};
    if (option.letter) spelled.push_back(std::string{'-', option.letter});
    for (const std::string& spelling : spelled) {
      std::vector<std::string_view> line = {spelling};
      // The "1" only keeps the parser from reporting a missing value; it need not be valid. For
      // --order it leads to "invalid argument", which neither search below matches.
      if (option.takes_value) line.push_back("1");
      const CommandLine parsed = ParseCommandLine(line);
      // Taken: a usage error, if any, is about the value or another option, never the name.
      EXPECT_EQ(parsed.error.find("unrecognized"), std::string::npos) << spelling;
      // Long names and letters are refused in different words, "unrecognized option" and "invalid
      // option", so both have to be searched for.
      EXPECT_EQ(parsed.error.find("invalid option"), std::string::npos) << spelling;
    }
  }
}

TEST(CommandLine, ForceRunsWhereTheFileSystemKeepsItsOwnOrder) {
  const std::vector<std::string_view> none;
  // Refusing is the default, so a run on such a volume takes an explicit --force.
  EXPECT_EQ(ParseCommandLine(none).own_order, OwnOrderVolumes::Refuse);
  const std::vector<std::string_view> forced = {"--move", "--force", "d"};
  const CommandLine line = ParseCommandLine(forced);
  EXPECT_EQ(line.action, Action::Run);
  EXPECT_EQ(line.own_order, OwnOrderVolumes::RunAnyway);
  EXPECT_EQ(line.directory, "d");
  // --force is a plain switch: even "yes" is refused as a value, and the line does not run.
  const std::vector<std::string_view> valued = {"--force=yes"};
  EXPECT_EQ(ParseCommandLine(valued).action, Action::UsageError);
}

TEST(CommandLine, OptionsOfTheNewOrders) {
  // Both ways of giving a value are mixed on purpose, and the repeatable options appear twice to
  // show that their values gather in the order given.
  const std::vector<std::string_view> all = {"--order=tags",
                                             "--ignore-prefix=The ",
                                             "--ignore-prefix",
                                             "A ",
                                             "--ignore-case",
                                             "--last=._*",
                                             "--last",
                                             ".Trash*",
                                             "--playlist=album.m3u8",
                                             "--reverse"};
  const CommandLine line = ParseCommandLine(all);
  ASSERT_NE(line.action, Action::UsageError) << line.error;
  EXPECT_EQ(line.ordering.key, OrderKey::Tags);
  // The blank at the end of each prefix must survive parsing: "The " is a different prefix from
  // "The", which would also fit the start of "Theme".
  EXPECT_EQ(line.ordering.ignored_prefixes, (std::vector<std::string>{"The ", "A "}));
  EXPECT_EQ(line.ordering.letter_case, LetterCase::IgnoreAscii);
  EXPECT_EQ(line.last, (std::vector<std::string>{"._*", ".Trash*"}));
  EXPECT_EQ(line.playlist, "album.m3u8");
  EXPECT_EQ(line.limit, TableLimit::None);

  // This is 2^64 - 1, the largest value an unsigned 64-bit seed can hold; the table below refuses
  // the number after it.
  const std::vector<std::string_view> seeded = {"--order=random", "--seed=18446744073709551615"};
  const CommandLine random = ParseCommandLine(seeded);
  ASSERT_NE(random.action, Action::UsageError) << random.error;
  EXPECT_EQ(random.ordering.seed, 18446744073709551615u);
  // The seed is kept in two places, in the ordering and on the command line itself, and both must
  // agree.
  EXPECT_EQ(random.seed, 18446744073709551615u);
  // Each option alone lifts the original's table.
  for (const std::string_view option :
       {"--ignore-case", "--last=x", "--ignore-prefix=x", "--playlist=p"}) {
    // The long line above cannot show this, since there any one of its options could have lifted
    // the limit for the rest.
    const std::vector<std::string_view> alone = {option};
    EXPECT_EQ(ParseCommandLine(alone).limit, TableLimit::None) << option;
  }

  // Seeds out of range must be refused, not wrapped: in 64 bits 18446744073709551616 would become
  // 0 and -1 would become the largest seed. An empty seed is not taken as 0 either. An empty
  // --ignore-prefix is refused, unlike the empty --exclude pattern accepted earlier.
  const std::vector<Bad> bad = {
      {{"--seed=3"}, "--seed applies to --order=random only"},
      {{"--order=random", "--seed=18446744073709551616"},
       "invalid argument '18446744073709551616' for '--seed': a number from 0 to "
       "18446744073709551615"},
      {{"--order=random", "--seed=-1"},
       "invalid argument '-1' for '--seed': a number from 0 to 18446744073709551615"},
      {{"--order=random", "--seed="},
       "invalid argument '' for '--seed': a number from 0 to 18446744073709551615"},
      {{"--order=random", "--reverse"}, "--reverse and --order=random cannot be combined"},
      {{"--ignore-prefix="}, "option '--ignore-prefix' requires a prefix that is not empty"},
      {{"--playlist"}, "option '--playlist' requires an argument"},
      {{"--last"}, "option '--last' requires an argument"},
      {{"--ignore-case=yes"}, "unrecognized option '--ignore-case=yes'"},
  };
  ExpectRefused(bad);
}

}  // namespace
}  // namespace kovalin

namespace kovalin {
namespace {

TEST(CommandLine, UnmountAndEject) {
  const std::vector<std::string_view> unmount = {"--unmount", "-r", "/media/me/STICK"};
  const CommandLine line = ParseCommandLine(unmount);
  EXPECT_EQ(line.action, Action::Run);
  // --unmount alone ends with the volume mounted again; powering off is left to --eject.
  EXPECT_EQ(line.stick_end, StickEnd::MountAgain);
  EXPECT_EQ(line.directory, "/media/me/STICK");
  EXPECT_EQ(line.limit, TableLimit::None);
  // --eject wins whichever comes first: the stick is powered off either way.
  for (const std::vector<std::string_view>& both :
       {std::vector<std::string_view>{"--unmount", "--eject", "d"},
        std::vector<std::string_view>{"--eject", "--unmount", "d"}}) {
    EXPECT_EQ(ParseCommandLine(both).stick_end, StickEnd::PowerOff);
  }
  // A preview stays a preview: --unmount does not turn the action back into a run.
  const std::vector<std::string_view> look = {"--unmount", "--dry-run", "d"};
  EXPECT_EQ(ParseCommandLine(look).action, Action::DryRun);

  // Both options insist on a directory, even when other options are present. In a conflict the
  // message has its own fixed order of names, not the typed one: "--eject --move" is reported as
  // --move and --eject.
  const std::vector<Bad> bad = {
      {{"--unmount"}, "--unmount needs the DIRECTORY of a mounted stick"},
      {{"--eject", "--order=name"}, "--eject needs the DIRECTORY of a mounted stick"},
      {{"--unmount", "--image=x", "d"}, "--unmount and --image cannot be combined"},
      {{"--eject", "--move", "d"}, "--move and --eject cannot be combined"},
      {{"--unmount", "--playlist=p", "d"}, "--playlist and --unmount cannot be combined"},
      {{"--rules="}, "option '--rules' requires a file name"},
      {{"--unmount=now", "d"}, "unrecognized option '--unmount=now'"},
  };
  ExpectRefused(bad);
}

TEST(CommandLine, WhatThePlayerPlays) {
  // The single letter sets a whole group of members, each checked here, so a change to the group
  // shows up as the member that moved.
  const std::vector<std::string_view> player = {"-p", "/media/stick"};
  const CommandLine p = ParseCommandLine(player);
  ASSERT_EQ(p.action, Action::Run) << p.error;
  EXPECT_EQ(p.method, MoveMethod::Rename);
  EXPECT_EQ(p.ordering.key, OrderKey::Natural);
  EXPECT_EQ(p.ordering.folders, FolderPlace::First);
  EXPECT_EQ(p.ordering.junk, JunkPlace::Last);
  EXPECT_EQ(p.walk, Walk::Recursive);
  EXPECT_EQ(p.folder_fallback, FolderFallback::Stay);
  EXPECT_EQ(p.limit, TableLimit::None);
  // An option after it changes what it set; on an image nothing moves by rename.
  const std::vector<std::string_view> then_name = {"--player", "--order=name", "--folders=stay"};
  EXPECT_EQ(ParseCommandLine(then_name).ordering.key, OrderKey::Name);
  EXPECT_EQ(ParseCommandLine(then_name).ordering.folders, FolderPlace::Stay);
  // The image comes after -p and still turns the Rename it set back into Copy, without a usage
  // error.
  const std::vector<std::string_view> image = {"-p", "--image=card.img"};
  EXPECT_EQ(ParseCommandLine(image).method, MoveMethod::Copy);
  EXPECT_EQ(ParseCommandLine(image).action, Action::Run);

  // One option fills two members: where junk goes and whether it is deleted. "delete" leaves the
  // place at Last, and a following "last" must also take the deletion back, or files would be lost
  // although the final word was to keep them. The --move row shows the values without --junk.
  const struct {
    std::vector<std::string_view> arguments;
    JunkPlace place;
    JunkFiles files;
  } junk[] = {
      {{"--move"}, JunkPlace::Last, JunkFiles::Ordered},
      {{"--junk=keep"}, JunkPlace::Keep, JunkFiles::Ordered},
      {{"--junk", "delete"}, JunkPlace::Last, JunkFiles::Deleted},
      {{"--junk=delete", "--junk=last"}, JunkPlace::Last, JunkFiles::Ordered},
  };
  for (const auto& row : junk) {
    const CommandLine line = ParseCommandLine(row.arguments);
    ASSERT_NE(line.action, Action::UsageError) << line.error;
    EXPECT_EQ(line.ordering.junk, row.place);
    EXPECT_EQ(line.junk_files, row.files);
  }

  // The expected value covers folder and volume, here together with -r; on its own --numbers is
  // refused, as the table below shows.
  const std::vector<std::string_view> numbered = {"--list", "--numbers", "-r"};
  EXPECT_EQ(ParseCommandLine(numbered).numbers, NumberColumns::FolderAndVolume);
  // -p sets many members but must leave the action alone, so the line still only checks.
  const std::vector<std::string_view> check = {"--check", "-p"};
  EXPECT_EQ(ParseCommandLine(check).action, Action::Check);
  const std::vector<std::string_view> stamp = {"--stamp-times"};
  EXPECT_EQ(ParseCommandLine(stamp).times, TimeStamps::Ordered);
  EXPECT_EQ(ParseCommandLine(stamp).limit, TableLimit::None);

  // Deleting junk, stamping times and renumbering are each refused with --image, and two of the
  // messages add what to do instead. A template of "{name}" alone is refused because it has no
  // place for the number.
  ExpectRefused({
      {{"--junk=trash"},
       "invalid argument 'trash' for '--junk'\nValid arguments are:\n  - 'last'\n  - 'keep'\n"
       "  - 'delete'"},
      {{"--numbers"}, "--numbers applies to --list and --dry-run only"},
      {{"--check", "--dry-run"}, "--check and --dry-run cannot be combined"},
      {{"--junk=delete", "--image=card.img"},
       "--junk=delete and --image cannot be combined (an unmounted volume's files are not "
       "deleted; --junk=last puts them last)"},
      {{"--stamp-times", "--image=card.img"}, "--stamp-times and --image cannot be combined"},
      {{"--number=prefix", "--image=card.img"},
       "--number and --image cannot be combined (renumber the mounted stick: kovalin "
       "--number=... DIRECTORY)"},
      {{"--number=undo", "--check"}, "--number and --check cannot be combined"},
      {{"--number={name}"}, "a renumbering template needs the number, {n} or {n:03}"},
  });
  // "undo" is a mode of its own and not a template, although it is given in the same place as one.
  const std::vector<std::string_view> undo = {"--number", "undo"};
  EXPECT_EQ(ParseCommandLine(undo).renumber.mode, RenumberMode::Undo);
  const std::vector<std::string_view> prefix = {"--number=prefix"};
  EXPECT_EQ(ParseCommandLine(prefix).renumber.mode, RenumberMode::Template);
  // "prefix" is a name for a template. The expected pattern comes from the template parser itself,
  // so this test holds the command line to the same reading without fixing what the template
  // contains.
  EXPECT_EQ(ParseCommandLine(prefix).renumber.pattern,
            rebuild::ParseNumberTemplate("prefix").value());
  EXPECT_EQ(ParseCommandLine(prefix).limit, TableLimit::None);
}

}  // namespace
}  // namespace kovalin
