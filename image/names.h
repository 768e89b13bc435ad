#pragma once
// The image mode's converters of a volume's names to UTF-8, without the text module.
#include <optional>
#include <string>
#include <string_view>

#include "fat/names.h"

namespace kovalin::image {

// Unpaired surrogates become U+FFFD, as the drivers show them; short names are read in
// the OEM code page 437.
const fat::NameDecoder& TextNames();

std::string Utf8OfUtf16(std::u16string_view units);
std::string Utf8OfOem(std::string_view bytes);
// A name as the UTF-16 units a volume compares; nothing where it is not UTF-8 (an
// overlong form, a surrogate, a sequence cut short).
std::optional<std::u16string> Utf16OfUtf8(std::string_view utf8);

}  // namespace kovalin::image
