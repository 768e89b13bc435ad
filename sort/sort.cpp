#include "sort/sort.h"

#include <string>
#include <utility>

namespace kovalin {

int SortFileList(FileTable& table, const Counter& n) {
  int passes = 0;
  Counter exchanged = 1;
  while (exchanged == 1) {
    ++passes;
    exchanged = 0;
    const Counter last_i = n;  // read once when the loop starts
    for (Counter i = 1; i <= last_i; i += 1) {
      const Counter last_j = n;
      for (Counter j = i + 1; j <= last_j; j += 1) {
        const int a = Slot(i);
        const int b = Slot(j);
        // Character codes as unsigned bytes (std::char_traits<char> compares so), first
        // difference decides, a prefix sorts first: no case folding and no locale.
        // Only a strictly greater name moves: equal base names are never exchanged
        // with each other directly. The strings are swapped, not copied.
        if (table.BaseName[a] > table.BaseName[b]) {
          std::swap(table.BaseName[a], table.BaseName[b]);
          std::swap(table.Extension[a], table.Extension[b]);
          std::swap(table.DiskName[a], table.DiskName[b]);
          exchanged = 1;
        }
      }
    }
  }
  return passes;
}

}  // namespace kovalin
