#include "rebuild/notes.h"

#include <string>

#include "platform/console.h"

namespace kovalin::rebuild {
namespace {
std::size_t written = 0;
}  // namespace

std::size_t NotesWritten() { return written; }

void Notes::Flush(dos::Console& console) {
  if (lines_.empty()) return;
  std::string text;
  for (const std::string& line : lines_) text += "kovalin: " + line + "\n";
  console.WriteError(text);
  written += lines_.size();
  lines_.clear();
}

}  // namespace kovalin::rebuild
