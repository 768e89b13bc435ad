#pragma once
// --list: the names a run would take, as the directory lists them.
#include "driver/arrange.h"

namespace kovalin {

// The current directory's files (and folders, where the options order them) one a line,
// in the order the file system lists them. Returns the exit code.
int ListFiles(const RunOptions& options);

}  // namespace kovalin
