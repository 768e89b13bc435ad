// The terminal's cursor position report (ESC [ row ; column R) parsed.
#include "platform/terminal_report.h"

namespace kovalin::dos {

namespace {

// Reads a decimal number of at most 5 digits at `at`; advances `at` past it.
std::optional<int> Number(std::string_view bytes, std::size_t& at) {
  int value = 0;
  std::size_t digits = 0;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
    // Five digits cap the value at 99999, so the int cannot overflow.
    if (++digits > 5) return std::nullopt;
    value = value * 10 + (bytes[at] - '0');
    ++at;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

}  // namespace

namespace {

struct Reports {
  std::optional<CursorPosition> last;
  int count = 0;
};

Reports ReadReports(std::string_view bytes) {
  Reports found;
  for (std::size_t start = bytes.find("\x1b["); start != std::string_view::npos;
       start = bytes.find("\x1b[", start + 1)) {
    std::size_t at = start + 2;
    const std::optional<int> row = Number(bytes, at);
    if (!row || at >= bytes.size() || bytes[at] != ';') continue;
    ++at;
    const std::optional<int> column = Number(bytes, at);
    if (!column || at >= bytes.size() || bytes[at] != 'R') continue;
    if (*row < 1 || *column < 1) continue;
    found.last = CursorPosition{*row, *column};
    ++found.count;
  }
  return found;
}

}  // namespace

std::optional<CursorPosition> ParseCursorReport(std::string_view bytes) {
  return ReadReports(bytes).last;
}

int CountCursorReports(std::string_view bytes) { return ReadReports(bytes).count; }

}  // namespace kovalin::dos
