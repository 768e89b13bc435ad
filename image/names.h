#pragma once
// The names a directory entry spells, as UTF-8: a long name's UTF-16 units, and a
// short name's bytes in the OEM code page 437 (the FAT drivers' default).
#include <cstdint>
#include <string>
#include <string_view>

namespace kovalin::image {

// Unpaired surrogates become U+FFFD, as the drivers show them.
std::string Utf16ToUtf8(std::u16string_view units);
std::string OemToUtf8(std::string_view bytes);

// Seconds since 1970 of a DOS date and time (read as UTC: only their order matters).
std::int64_t DosDateTimeSeconds(std::uint16_t date, std::uint16_t time);

}  // namespace kovalin::image
