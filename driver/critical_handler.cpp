// The program's critical-error handler, which answers Fail, and its place in the vector
// for the length of the run.
#include "driver/critical_handler.h"

namespace kovalin {

dos::CriticalAction ProgramCriticalHandler::OnCriticalError(dos::CriticalCode) {
  return dos::CriticalAction::Fail;
}

InstalledCriticalHandler::InstalledCriticalHandler()
    : displaced_(dos::SetCriticalVector(&handler_)) {}

InstalledCriticalHandler::~InstalledCriticalHandler() { dos::SetCriticalVector(displaced_); }

}  // namespace kovalin
