// The critical-error vector: the handler in it, and the raise that asks it.
#include "platform/critical.h"

namespace kovalin::dos {
namespace {
CriticalHandler* vector_handler = nullptr;
}

CriticalHandler* GetCriticalVector() { return vector_handler; }

CriticalHandler* SetCriticalVector(CriticalHandler* handler) {
  CriticalHandler* const previous = vector_handler;
  vector_handler = handler;
  return previous;
}

CriticalAction RaiseCriticalError(CriticalCode code) {
  if (vector_handler == nullptr) return CriticalAction::Fail;
  return vector_handler->OnCriticalError(code);
}

}  // namespace kovalin::dos
