#pragma once
// The program's driver: the run on the current directory, its end, and the ways in
// that the command line adds.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/dry_run.h"
#include "driver/exit_code.h"
#include "driver/run.h"

namespace kovalin {

// The program: the command line, then the chosen action. Returns the exit code.
int Main(std::span<const std::string_view> arguments);

}  // namespace kovalin
