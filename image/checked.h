#pragma once
// The image mode refuses a volume in the words of fat/checked.h, whose parsers it
// rests on.
#include "fat/checked.h"

namespace kovalin::image {

using fat::Bad;
using fat::Checked;
using fat::Refusal;
using fat::Refused;

}  // namespace kovalin::image
