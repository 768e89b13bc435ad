#pragma once
// The process's text services (text/services.h), from the module beside the program.
#include <string>
#include <string_view>

#include "core/failure.h"
#include "text/services.h"

namespace kovalin::text {

// Where the module lies from the folder that holds the running program, in the build
// tree as installed; "" without an absolute folder.
std::string ModulePath(std::string_view program_directory);

// Loads the module once. Fails with FileNotFound when it is not there and with
// IllegalFunctionCall when it cannot be used; the cause names the path and why.
Status LoadServices();

// The loaded services. A run loads them up front (LoadServices) where it needs them;
// used before that, they are loaded here, and a module that cannot be loaded then ends
// the program with its cause on stderr.
const Services& Text();

}  // namespace kovalin::text
