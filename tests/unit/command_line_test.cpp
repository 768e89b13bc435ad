// The command line: what each argument list asks for. A wrong argument never reaches
// an action that touches the directory.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/command_line.h"

namespace kovalin {
namespace {

// The defaults let a short row state only what differs, yet they are still compared: {"--list"}
// also checks that the method stays Copy and that no directory is set.
struct Row {
  std::vector<std::string_view> arguments;
  Action action;
  MoveMethod method = MoveMethod::Copy;
  std::optional<std::string> directory = std::nullopt;
};

TEST(CommandLine, Table) {
  // Options may stand before or after the folder, and "--" turns whatever follows into a folder
  // name, even "--help". A lone "-" and "/?" are folder names too. With both --help and --version,
  // as in the row here, the result is Help, but --dry-run with --list is a usage error.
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
      {{"-hv"}, Action::UsageError},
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
    // Brackets keep the argument borders visible in a failure: [--list][a dir] is two arguments,
    // not three.
    for (const std::string_view a : row.arguments) shown += "[" + std::string(a) + "]";
    SCOPED_TRACE(shown);
    const CommandLine line = ParseCommandLine(row.arguments);
    EXPECT_EQ(line.action, row.action);
    // For a usage error only the presence of a message is checked; method and directory carry no
    // promise then, so the comparisons below are skipped.
    if (row.action == Action::UsageError) {
      EXPECT_FALSE(line.error.empty());
      continue;
    }
    EXPECT_EQ(line.method, row.method);
    EXPECT_EQ(line.directory, row.directory);
  }
}

TEST(CommandLine, HelpNamesEveryOption) {
  const std::string help = HelpText();
  for (const char* option : {"--move", "--dry-run", "--list", "-h, --help", "--version", "--"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // With a start position of 0, rfind can match only at the very beginning, so this tests that the
  // help text starts with the usage line.
  EXPECT_EQ(help.rfind("Usage: kovalin ", 0), 0u);
}

// Refuse is the default, so running on such a volume takes an explicit --force. The flag changes
// own_order and leaves the action at Run, and it combines with --move and a folder. Like the other
// switches it takes no value, hence the error for "--force=yes".
TEST(CommandLine, ForceRunsWhereTheFileSystemKeepsItsOwnOrder) {
  const std::vector<std::string_view> none;
  EXPECT_EQ(ParseCommandLine(none).own_order, OwnOrderVolumes::Refuse);
  const std::vector<std::string_view> forced = {"--move", "--force", "d"};
  const CommandLine line = ParseCommandLine(forced);
  EXPECT_EQ(line.action, Action::Run);
  EXPECT_EQ(line.own_order, OwnOrderVolumes::RunAnyway);
  EXPECT_EQ(line.directory, "d");
  const std::vector<std::string_view> valued = {"--force=yes"};
  EXPECT_EQ(ParseCommandLine(valued).action, Action::UsageError);
}

}  // namespace
}  // namespace kovalin
