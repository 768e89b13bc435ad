#pragma once
// The runtime's PRINT form of a single-precision number.
#include <string>

#include "core/file_table.h"

namespace kovalin::rebuild {

// A blank for zero and positive values or "-" for negative ones, the digits, and one
// trailing blank. Whole numbers up to 9,999,999 are written in full; other values get
// at most 7 significant digits (".5", "1.5E+07").
std::string FormatSingle(Counter value);

}  // namespace kovalin::rebuild
