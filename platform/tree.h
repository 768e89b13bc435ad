#pragma once
// The tree removal of DELTREE, beneath the current directory and never through a link.
#include <string_view>

#include "platform/result.h"

namespace kovalin::dos {

// What a name is, not followed through a symbolic link.
enum class TreeEntry : unsigned char { Absent, Directory, Link, Other };
Result<TreeEntry> ProbeTreeEntry(std::string_view name);

// Removes a directory with everything below it, or a symbolic link (only the link).
// Links met inside are removed themselves; what they point to stays. A plain file of
// that name is refused with 5: the tree removal is for trees.
[[nodiscard]] DosError DeleteTree(std::string_view name);

}  // namespace kovalin::dos
