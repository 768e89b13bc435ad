#include "rebuild/progress.h"

#include "platform/console.h"
#include "rebuild/number_format.h"

namespace kovalin::rebuild {

std::string CounterText(Counter i, Counter n) {
  return FormatSingle(i) + "/" + FormatSingle(n);
}

PassDisplay::PassDisplay(dos::Console& console, std::string_view label)
    : console_(console), screen_(console.mode() == dos::OutputMode::Screen) {
  std::string text(label);
  if (screen_) text += '\n';
  console_.Print(text);
}

PassDisplay::~PassDisplay() {
  if (!screen_) console_.Print(last_ + "\n");
}

void PassDisplay::Show(Counter i, Counter n) {
  if (!screen_) {
    last_ = CounterText(i, n);
    return;
  }
  // The label's newline left the cursor below it; a position the console refuses
  // (off the screen) only costs this counter its showing, never the run.
  const dos::CursorPosition at = console_.cursor();
  if (!console_.Locate({at.row - 1, kCounterColumn})) return;
  console_.Print(CounterText(i, n) + "\n");
}

}  // namespace kovalin::rebuild
