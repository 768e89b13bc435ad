#pragma once
// The two labelled counters. On the screen each counter is written into its label's
// row from column 15 and rewritten in place. With standard output redirected a log
// gets one line per pass: the label and the pass's last counter, as the screen shows
// them at the end ("Sorting files: 120 / 120 "), written when the pass ends.
#include <string>
#include <string_view>

#include "core/file_table.h"

namespace kovalin::dos {
class Console;
}

namespace kovalin::rebuild {

inline constexpr std::string_view kSortingLabel = "Sorting files:";
inline constexpr std::string_view kCopyingLabel = "Copying files:";
inline constexpr int kCounterColumn = 15;

// " 7 / 120 " for i = 7 and n = 120: i, "/", n, each in the runtime's number form.
std::string CounterText(Counter i, Counter n);

class PassDisplay {
 public:
  PassDisplay(dos::Console& console, std::string_view label);
  ~PassDisplay();  // ends the log line when redirected
  PassDisplay(const PassDisplay&) = delete;
  PassDisplay& operator=(const PassDisplay&) = delete;
  void Show(Counter i, Counter n);

 private:
  dos::Console& console_;
  bool screen_;
  std::string last_;
};

}  // namespace kovalin::rebuild
