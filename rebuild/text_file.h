#pragma once
// A small text file read whole, for the recovery's look at an earlier list file.
#include <cstddef>
#include <string>
#include <string_view>

namespace kovalin::rebuild {

// The bytes of a small text file (at most `limit`); empty when it cannot be read.
std::string ReadText(std::string_view name, std::size_t limit);

}  // namespace kovalin::rebuild
