#include "sort/sort.h"

#include <string>
#include <utility>

namespace kovalin {
namespace {

// Character codes as unsigned bytes, first difference decides, a prefix sorts first:
// no case folding and no locale.
bool Greater(const std::string& a, const std::string& b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t k = 0; k < common; ++k) {
    const auto x = static_cast<unsigned char>(a[k]);
    const auto y = static_cast<unsigned char>(b[k]);
    if (x != y) return x > y;
  }
  return a.size() > b.size();
}

}  // namespace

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
        // Only a strictly greater name moves: equal base names are never exchanged
        // with each other directly. The strings are swapped, not copied.
        if (Greater(table.BaseName[a], table.BaseName[b])) {
          std::swap(table.BaseName[a], table.BaseName[b]);
          std::swap(table.Extension[a], table.Extension[b]);
          exchanged = 1;
        }
      }
    }
  }
  return passes;
}

}  // namespace kovalin
