#pragma once
// The critical-error trap that every file service routine holds for the length of its
// call. While it is installed, a critical error raised by any DOS call is answered with
// Ignore and only recorded; TrapCheck then turns the recorded error into the call's
// failure (19 to 31), whatever the call itself returned.
//
// One static trap state is shared by all routines: they are not re-entrant, and a trap
// is never installed twice at once.
#include <cstdint>

#include "platform/critical.h"
#include "platform/dos_error.h"

namespace kovalin::filesvc {

// Saves the handler now in the vector, points the vector at the trap's handler, and
// clears the flag. The flag is cleared here and nowhere else.
void TrapInstall();
// The outcome that stands for a DOS call that returned `call_outcome`: that outcome
// while no critical error was recorded since TrapInstall, else critical code + 19.
dos::DosError TrapCheck(dos::DosError call_outcome);
// Puts the saved handler back into the vector.
void TrapRestore();

// The flag byte: 0, or the critical-error code + 1 of the last critical error seen.
std::uint8_t TrapFlag();
// The handler the trap puts into the vector (for tests that look at the vector).
dos::CriticalHandler& TrapHandler();

// Holds the trap for one routine: constructed as the routine's first step
// (TrapInstall), destroyed as its last (TrapRestore), on every path out.
class [[nodiscard]] Trap {
 public:
  Trap() { TrapInstall(); }
  ~Trap() { TrapRestore(); }
  Trap(const Trap&) = delete;
  Trap& operator=(const Trap&) = delete;

  dos::DosError Check(dos::DosError call_outcome) const { return TrapCheck(call_outcome); }
};

}  // namespace kovalin::filesvc
