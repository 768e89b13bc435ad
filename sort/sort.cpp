#include "sort/sort.h"

// Placeholder until the sort lands.
namespace kovalin {
int SortFileList(FileTable&, const Counter&) { return 0; }
}  // namespace kovalin
