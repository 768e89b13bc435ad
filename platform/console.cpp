#include "platform/console.h"

#include <cstdio>

// Placeholder until the console lands.
namespace kovalin::dos {
bool IsRedirected(Stream) { return true; }
Console::Console() : mode_(OutputMode::Redirected) {}
Console::~Console() = default;
void Console::Print(std::string_view text) {
  for (const char c : text) {
    if (c == '\n') std::fputs("\r\n", stdout); else std::fputc(c, stdout);
  }
}
bool Console::Locate(CursorPosition) { return true; }
void Console::SuspendForChild() { std::fflush(stdout); }
void Console::ResumeAfterChild() {}
void Console::WaitForKey() {}
}  // namespace kovalin::dos
