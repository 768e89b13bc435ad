#pragma once
// Whether a name is there, asked without following a symbolic link.
#include <string_view>

#include "rebuild/plan.h"

namespace kovalin::rebuild {

enum class Presence { Absent, Present, Unknown };
// Whether any entry (file, directory, link...) has this name; not followed through a
// symbolic link. Unknown when the layer cannot tell.
Presence Probe(std::string_view name);

// What the directory holds under a name, for the rebuild's plan.
Found LookUpOnDisk(std::string_view name);

}  // namespace kovalin::rebuild
