#pragma once
#include "core/file_table.h"

namespace kovalin {

// Exchange sort of slots 1 to n by BaseName (unsigned bytes, no case folding), base
// name and extension moving together. Returns the number of outer passes it made.
int SortFileList(FileTable& table, const Counter& n);

}  // namespace kovalin
