#pragma once
// The timer (the BIOS tick count's job): a clock that only goes forward, for rates and
// for spacing display updates.
#include <cstdint>

namespace kovalin::dos {

// Milliseconds since an arbitrary start; never goes back, whatever the wall clock does.
std::int64_t MonotonicMilliseconds();

}  // namespace kovalin::dos
