#pragma once
// --list: the names a run would take, as the directory lists them.
#include "driver/arrange.h"

namespace kovalin {

// Names as --list and --dry-run show them (a folder's with a trailing "/"), as a player
// counts them, each file's hidden attribute read from the directory.
std::vector<CountedEntry> Counted(const std::vector<std::string>& names);

// The current directory's files (and folders, where the options order them) one a line,
// in the order the file system lists them; with --numbers, every entry numbered as a
// player numbers it, `count` going on across the walk. Returns the exit code.
int ListFiles(const RunOptions& options, PlayerCount& count);

}  // namespace kovalin
