#pragma once
// The image mode's converters of a volume's names to UTF-8: the text services' (ICU),
// which the image mode loads in any case.
#include "fat/names.h"

namespace kovalin::image {

// Unpaired surrogates become U+FFFD, as the drivers show them; short names are read in
// the OEM code page 437.
const fat::NameDecoder& TextNames();

}  // namespace kovalin::image
