// --numbers: each entry's number as a player counts it, shown in columns of the name, the
// number and what a player makes of the entry.
#include "driver/numbers.h"

#include "rebuild/names.h"
#include "sort/junk.h"

namespace kovalin {
namespace {

// Right-aligned in a column of `width`, as ls and nl align numbers.
std::string Column(const std::string& text, std::size_t width) {
  return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

}  // namespace

std::string NumberedLines(const std::vector<CountedEntry>& entries, NumberColumns columns,
                          PlayerCount& count) {
  std::string out;
  int here = 0;
  for (const CountedEntry& entry : entries) {
    const bool file = entry.kind == ItemKind::File;
    if (file) {
      ++here;
      ++count.volume;
    }
    out += Column(file ? std::to_string(here) : "-", 4);
    if (columns == NumberColumns::FolderAndVolume)
      out += Column(file ? std::to_string(count.volume) : "-", 7);
    out += "  " + rebuild::Printable(entry.name) + (file ? "" : "/");
    std::string flags;
    if (IsJunk(entry.name, entry.kind)) flags = "junk";
    if (entry.hidden) flags += flags.empty() ? "hidden" : ", hidden";
    if (!flags.empty()) out += "  [" + flags + "]";
    out += "\n";
  }
  return out;
}

}  // namespace kovalin
