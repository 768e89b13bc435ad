#pragma once
// Byte comparison of a held file with its twin.
#include <string_view>

#include "rebuild/recovery_plan.h"

namespace kovalin::rebuild {

// Byte comparison of a held file with its twin, through the DOS read service.
Comparison CompareFiles(std::string_view held, std::string_view twin);

}  // namespace kovalin::rebuild
