#pragma once
// Byte comparison of a held file with its twin.
#include <string_view>

#include "rebuild/recovery_plan.h"

namespace kovalin::rebuild {

// Byte comparison of a held file with its twin, through the DOS read service.
Comparison CompareFiles(std::string_view held, std::string_view twin);

// Whether every byte of a file can be read (on FAT an entry on free clusters cannot).
enum class ReadBack { Complete, Failed };
ReadBack ReadWhole(std::string_view name);

}  // namespace kovalin::rebuild
