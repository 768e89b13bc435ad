#include "driver/command_line.h"

#include <vector>

#include "kovalin_version.h"

namespace kovalin {

CommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
  CommandLine line;
  bool help = false;
  bool version = false;
  bool dry_run = false;
  bool list = false;
  bool options_ended = false;
  std::vector<std::string_view> operands;

  const auto usage = [](std::string error) {
    CommandLine bad;
    bad.action = Action::UsageError;
    bad.error = std::move(error);
    return bad;
  };

  for (const std::string_view argument : arguments) {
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
    } else if (argument == "--force") {
      line.own_order = OwnOrderVolumes::RunAnyway;
    } else if (argument == "--dry-run") {
      dry_run = true;
    } else if (argument == "--list") {
      list = true;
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

std::string HelpText() {
  return "Usage: kovalin [OPTION]... [DIRECTORY]\n"
         "Put the files of DIRECTORY (default: the current directory) into name order\n"
         "on disk: every file is moved into the holding directory \"zk_temp\" and back\n"
         "in sorted order, so that FAT and exFAT volumes list them sorted.\n"
         "\n"
         "      --move       move files by renaming them instead of copying and deleting;\n"
         "                   writes no file data and keeps every attribute\n"
         "      --force      run even where the file system keeps its own order of\n"
         "                   entries (ext4, tmpfs, xfs...), where ordering changes nothing\n"
         "      --dry-run    print the order a run would produce, one name per line;\n"
         "                   changes nothing\n"
         "      --list       print the current order of the files, one name per line;\n"
         "                   changes nothing\n"
         "  -h, --help       display this help and exit\n"
         "      --version    output version information and exit\n"
         "      --           end of options; the next argument is the directory\n"
         "\n"
         "Without options the directory is ordered by copying each file out and back,\n"
         "keeping its date and time.\n"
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
         "    says why), e.g. long names on a volume mounted with the msdos driver\n"         " other  the run failed; the code is the one the failure report names\n";
}

std::string VersionText() { return std::string("kovalin ") + KOVALIN_VERSION + "\n"; }

}  // namespace kovalin
