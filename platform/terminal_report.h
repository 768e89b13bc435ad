#pragma once
// The terminal's answer to the cursor position request (ESC [ 6 n).
#include <optional>
#include <string_view>

#include "platform/console.h"

namespace kovalin::dos {

// The last complete report "ESC [ row ; column R" in what the terminal sent back.
// Keys the user typed ahead may stand around it; they are skipped. A report with a
// row or column of 0, or one too long to be a position, counts as none.
std::optional<CursorPosition> ParseCursorReport(std::string_view bytes);
// How many complete reports the bytes hold: answers that came after their time are
// counted off as they are read.
int CountCursorReports(std::string_view bytes);

}  // namespace kovalin::dos
