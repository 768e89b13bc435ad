#include "sort/sort.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// The first eight bytes of a name as one big-endian number, a shorter name padded with
// zeros. Where two heads differ they decide as Greater would: the first differing byte
// is either two real bytes or a pad against a real byte, and the name that ends there
// is a prefix of the other. Equal heads say nothing (a name may hold a zero byte), so
// Greater decides those.
std::uint64_t HeadOf(const std::string& name) {
  std::uint64_t head = 0;
  for (std::size_t k = 0; k < 8; ++k) {
    head <<= 8;
    if (k < name.size()) head |= static_cast<unsigned char>(name[k]);
  }
  return head;
}

// The exchanges as the loop made them, carried out on the table: slot k receives the
// entry that `from[k]` names, every field with it.
void Place(FileTable& table, const std::vector<int>& from, int last) {
  std::vector<std::string> base(static_cast<std::size_t>(last) + 1);
  std::vector<std::string> extension(base.size());
  std::vector<std::string> disk_name(base.size());
  std::vector<ItemKind> kind(base.size());
  for (int k = 1; k <= last; ++k) {
    const auto f = static_cast<std::size_t>(from[static_cast<std::size_t>(k)]);
    base[static_cast<std::size_t>(k)] = std::move(table.BaseName[f]);
    extension[static_cast<std::size_t>(k)] = std::move(table.Extension[f]);
    disk_name[static_cast<std::size_t>(k)] = std::move(table.DiskName[f]);
    kind[static_cast<std::size_t>(k)] = table.Kind[f];
  }
  for (int k = 1; k <= last; ++k) {
    const auto at = static_cast<std::size_t>(k);
    table.BaseName[at] = std::move(base[at]);
    table.Extension[at] = std::move(extension[at]);
    table.DiskName[at] = std::move(disk_name[at]);
    table.Kind[at] = kind[at];
  }
}

}  // namespace

int SortFileList(FileTable& table, const Counter& n) {
  // The loop exchanges a head and a slot number per entry, not the entry's strings; the
  // entries take their places once, at the end. A comparison then seldom reads a name.
  std::vector<std::uint64_t> heads(table.BaseName.size());
  std::vector<int> from(table.BaseName.size());
  for (std::size_t slot = 0; slot < heads.size(); ++slot) {
    heads[slot] = HeadOf(table.BaseName[slot]);
    from[slot] = static_cast<int>(slot);
  }
  bool moved = false;
  int passes = 0;
  Counter exchanged = 1;
  while (exchanged == 1) {
    ++passes;
    exchanged = 0;
    const Counter last_i = n;  // read once when the loop starts
    for (Counter i = 1; i <= last_i; i += 1) {
      const Counter last_j = n;
      for (Counter j = i + 1; j <= last_j; j += 1) {
        const auto a = static_cast<std::size_t>(Slot(i));
        const auto b = static_cast<std::size_t>(Slot(j));
        // Only a strictly greater name moves: equal base names are never exchanged
        // with each other directly.
        const bool greater =
            heads[a] != heads[b]
                ? heads[a] > heads[b]
                : Greater(table.BaseName[static_cast<std::size_t>(from[a])],
                          table.BaseName[static_cast<std::size_t>(from[b])]);
        if (greater) {
          std::swap(heads[a], heads[b]);
          std::swap(from[a], from[b]);
          exchanged = 1;
          moved = true;
        }
      }
    }
  }
  if (moved) Place(table, from, Slot(n));
  return passes;
}

}  // namespace kovalin
