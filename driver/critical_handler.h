#pragma once
// The program's own critical-error handler, in the vector for the whole run. It answers
// Fail, so DOS never prompts and the service's error travels up to the step, which ends
// the run with its failure report. A file service routine's trap displaces it for the
// length of one call.
#include "platform/critical.h"

namespace kovalin {

class ProgramCriticalHandler final : public dos::CriticalHandler {
 public:
  dos::CriticalAction OnCriticalError(dos::CriticalCode code) override;
};

// Installs the handler while it lives and puts the displaced one back at its end.
class InstalledCriticalHandler {
 public:
  InstalledCriticalHandler();
  ~InstalledCriticalHandler();
  InstalledCriticalHandler(const InstalledCriticalHandler&) = delete;
  InstalledCriticalHandler& operator=(const InstalledCriticalHandler&) = delete;

 private:
  ProgramCriticalHandler handler_;
  dos::CriticalHandler* displaced_;
};

}  // namespace kovalin
