#include "rebuild/notes.h"

#include <string>

#include "platform/console.h"

namespace kovalin::rebuild {

void Notes::Flush(dos::Console& console) {
  if (lines_.empty()) return;
  std::string text;
  for (const std::string& line : lines_) text += "kovalin: " + line + "\n";
  console.WriteError(text);
  lines_.clear();
}

}  // namespace kovalin::rebuild
