#include "sort/sort.h"

#include <string>
#include <utility>

namespace kovalin {
namespace {

// Character codes as unsigned bytes, first difference decides, a prefix sorts first:
// no case folding and no locale. A loop of its own: the names are short, and
// std::string's compare (a library call and a length fix-up per comparison) is slower.
bool Greater(const std::string& a, const std::string& b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  const char* const x = a.data();
  const char* const y = b.data();
  for (std::size_t k = 0; k < common; ++k) {
    const auto cx = static_cast<unsigned char>(x[k]);
    const auto cy = static_cast<unsigned char>(y[k]);
    if (cx != cy) return cx > cy;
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
          std::swap(table.DiskName[a], table.DiskName[b]);
          std::swap(table.Kind[a], table.Kind[b]);
          exchanged = 1;
        }
      }
    }
  }
  return passes;
}

}  // namespace kovalin
