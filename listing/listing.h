#pragma once
// The listing step: DIR run through the command interpreter into kovalin.map, and the
// list file read back into the file table.
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/file_table.h"
#include "core/fixed_names.h"

namespace kovalin {
namespace dos {
class Console;
}

// The interpreter a command runs through: COMSPEC's value when it is set, else the
// bundled one at its fixed place from this program's own folder; empty when that
// folder cannot be known.
std::string InterpreterPath();
// The bundled interpreter's path for a program in `program_directory` (absolute);
// empty for an empty or relative directory. Pure.
std::string BundledInterpreterPath(std::string_view program_directory);

// Runs one command line through the command interpreter and waits for it. Fails with
// 5 for a text over 124 characters or an interpreter that cannot be started, 7 when
// the host has no memory or process slot for it.
Status RunCommand(dos::Console& console, std::string_view text);

// Has DIR write the list file, reads it into slots 1.. of the table and returns the
// count. More than 1000 names: 9 "Subscript out of range", before anything is stored
// beyond the table.
Outcome<Counter> ReadFileList(dos::Console& console, FileTable& table);

}  // namespace kovalin
