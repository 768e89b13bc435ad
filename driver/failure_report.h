#pragma once
// The report with which a failed run ends.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/failure.h"

namespace kovalin {

// The address's first half: a 16-bit number for the source file of the failing
// statement, taken from its name without the folders (so it does not depend on where
// the tree was built). The second half is the statement's line.
std::uint16_t SourceFileId(std::string_view file_name);

// The report as the console prints it ('\n' is CR LF):
// "\n<message> in module KOVALIN  at address SSSS:LLLL\n".
std::string FailureReportText(const Failure& failure);

}  // namespace kovalin
