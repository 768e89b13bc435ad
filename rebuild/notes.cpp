#include "rebuild/notes.h"

#include <cstdio>

#include "platform/console.h"

namespace kovalin::rebuild {

void Notes::Flush(dos::Console& console) {
  if (lines_.empty()) return;
  console.SuspendForChild();
  std::fflush(stdout);
  for (const std::string& line : lines_) std::fprintf(stderr, "kovalin: %s\n", line.c_str());
  std::fflush(stderr);
  console.ResumeAfterChild();
  lines_.clear();
}

}  // namespace kovalin::rebuild
