#pragma once
// A host refusal in the host's own words, beside its DOS code, for the messages that
// name a cause the way the system states it ("Read-only file system").
#include <string>

#include "platform/dos_error.h"

namespace kovalin::dos {

struct HostRefusal {
  DosError error = DosError::None;
  std::string reason;  // strerror's text; empty when error is None
  bool refused() const { return error != DosError::None; }
};

}  // namespace kovalin::dos
