#pragma once
// The default run's sort: the exchange sort of the file table by base name.
#include <string>
#include <vector>

#include "core/file_table.h"

namespace kovalin {

// Exchange sort of slots 1 to n by BaseName (unsigned bytes, no case folding), base
// name and extension moving together. Returns the number of outer passes it made.
// Beyond the table's 1000 slots (kovalin's own options) the same order comes from
// ExchangeOrder, in O(n log n).
int SortFileList(FileTable& table, const Counter& n);

// The positions of `names` in the order the exchange sort leaves them, equal names
// included, in O(n log n).
std::vector<int> ExchangeOrder(const std::vector<std::string>& names);

}  // namespace kovalin
