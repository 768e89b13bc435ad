#pragma once
// Conversion of a counted name into the NUL-terminated form the DOS services take.
#include <cstddef>
#include <span>
#include <string_view>

#include "core/fixed_names.h"

namespace kovalin::filesvc {

// The layer provides the long-name services of DOS 7, so a name buffer takes the
// longest name the host allows (255 bytes) behind the holding directory's "zk_temp\".
inline constexpr std::size_t kLongestHostName = 255;
inline constexpr std::size_t kMaxNameLength = kHoldingDirectory.size() + 1 + kLongestHostName;
inline constexpr std::size_t kNameBufferSize = kMaxNameLength + 1;

// Copies characters of `name` into `target` until a NUL is met, the name is used up or
// kMaxNameLength characters are copied, then stores a NUL. Longer names are cut there.
// Returns the converted name (without its NUL).
std::string_view ToAsciiz(std::string_view name, std::span<char, kNameBufferSize> target);

// The part of `name` that ToAsciiz keeps: the name as the DOS services will see it.
std::string_view AsciizName(std::string_view name);

}  // namespace kovalin::filesvc
