// The critical-error trap: installed, it answers every critical error with Ignore and
// records it for TrapCheck; restored, the vector is what it was.
#include "filesvc/trap.h"

namespace kovalin::filesvc {
namespace {

std::uint8_t trap_flag = 0;
dos::CriticalHandler* saved_vector = nullptr;

// Records the error and lets the failing call return. No message, no prompt: the
// routine reports the error through its result.
class TrapCriticalHandler final : public dos::CriticalHandler {
 public:
  dos::CriticalAction OnCriticalError(dos::CriticalCode code) override {
    trap_flag = static_cast<std::uint8_t>(static_cast<std::uint8_t>(code) + 1);
    return dos::CriticalAction::Ignore;
  }
};

TrapCriticalHandler trap_handler;

}  // namespace

void TrapInstall() {
  saved_vector = dos::SetCriticalVector(&trap_handler);
  trap_flag = 0;
}

dos::DosError TrapCheck(dos::DosError call_outcome) {
  if (trap_flag == 0) return call_outcome;
  return dos::ExtendedErrorFor(static_cast<dos::CriticalCode>(trap_flag - 1));
}

void TrapRestore() { dos::SetCriticalVector(saved_vector); }

std::uint8_t TrapFlag() { return trap_flag; }

dos::CriticalHandler& TrapHandler() { return trap_handler; }

}  // namespace kovalin::filesvc
