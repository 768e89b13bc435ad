#pragma once
// The walk of --recursive: an action in the directory given, then in every folder
// below it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/command_line.h"

namespace kovalin {

// What a walk does in one directory: returns its exit code, and may name the folders in
// the order the directory will hold them (a dry run, which changes nothing); otherwise
// the walk takes them as the directory lists them after the action.
using DirectoryAction =
    std::function<int(const std::string& path, std::vector<std::string>& folders)>;

// Runs `action` in the current directory and, with --recursive, in every folder below
// it, depth first, each folder after the directory that holds it has been ordered.
// Returns the highest exit code of all.
// `say` writes a line to stderr, through the console while a run holds it.
int WalkFrom(const std::string& path, const CommandLine& line, const DirectoryAction& action,
             const std::function<void(std::string_view)>& say);

}  // namespace kovalin
