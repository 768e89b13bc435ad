// The monotonic clock in milliseconds, from the host's CLOCK_MONOTONIC.
#include "platform/clock.h"

#include <time.h>

namespace kovalin::dos {

std::int64_t MonotonicMilliseconds() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace kovalin::dos
