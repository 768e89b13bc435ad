#pragma once
// --check: whether a directory already stands in the order the options make, as the
// dry run plans it; nothing is written.
#include <string>

#include "driver/arrange.h"

namespace kovalin {

// The check of the current directory (`where` names it in the lines): 0 when every
// entry the run would move already stands in its order on disk, 3 when one does not
// (it is named on stderr, as the first out of place) or the order on disk cannot be
// read here; 4 on a file system that keeps an order of its own.
int CheckDirectory(const RunOptions& options, const std::string& where);

}  // namespace kovalin
