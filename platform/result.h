#pragma once
// A DOS service's outcome: the value it delivers, or the error code it returned.
#include "core/expected.h"
#include "platform/dos_error.h"

namespace kovalin::dos {

// A success answers DosError::None as its error, as a DOS service leaves 0 in AX.
template <class T>
using Result = Expected<T, DosError>;

}  // namespace kovalin::dos
