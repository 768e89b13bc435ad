#pragma once
// The image mode's converters of a volume's names to UTF-8, without the text module.
#include "fat/names.h"

namespace kovalin::image {

// Unpaired surrogates become U+FFFD, as the drivers show them; short names are read in
// the OEM code page 437.
const fat::NameDecoder& TextNames();

std::string Utf8OfUtf16(std::u16string_view units);
std::string Utf8OfOem(std::string_view bytes);

}  // namespace kovalin::image
