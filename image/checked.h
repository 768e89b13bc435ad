#pragma once
// The image mode refuses a volume in the words of fat/checked.h, whose parsers it
// rests on.
#include "fat/checked.h"

namespace kovalin::image {

using fat::Bad;
using fat::Checked;
using fat::Refusal;
using fat::Refused;

// Whether the marks of a volume not cleanly unmounted refuse it. A mounted volume
// carries them while mounted (vfat sets its mark at the mount), so a look at one
// through a copy in memory expects them.
enum class DirtyMarks { Refuse, Expected };

}  // namespace kovalin::image
