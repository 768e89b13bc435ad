#pragma once
// The critical-error vector (INT 24h). Host errors that DOS would raise as a critical
// error (write-protected medium, drive not ready, read or write fault, general failure,
// unknown medium) are handed to the handler currently in the vector, and its answer
// decides what the failing service returns:
//   Ignore - the service returns as if it had succeeded (a read delivers 0 bytes, a
//            write reports every byte written, an open or create gives kNoHandle);
//   Fail   - the service fails with ExtendedErrorFor(code) (19 to 31).
// Retry and Abort are treated as Fail: the layer never retries and never ends the
// process on its own.
#include "platform/dos_error.h"

namespace kovalin::dos {

enum class CriticalAction : unsigned char { Ignore = 0, Retry = 1, Abort = 2, Fail = 3 };

class CriticalHandler {
 public:
  virtual CriticalAction OnCriticalError(CriticalCode code) = 0;

 protected:
  ~CriticalHandler() = default;
};

// Returns the handler now in the vector (nullptr: none; then critical errors fail).
CriticalHandler* GetCriticalVector();
// Puts a handler into the vector and returns the one it displaced.
CriticalHandler* SetCriticalVector(CriticalHandler* handler);

// Called by the layer's services when a host error maps to a critical error.
CriticalAction RaiseCriticalError(CriticalCode code);

}  // namespace kovalin::dos
