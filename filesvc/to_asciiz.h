#pragma once
// Conversion of a counted name into the NUL-terminated form the DOS services take.
#include <cstddef>
#include <span>
#include <string_view>

namespace kovalin::filesvc {

inline constexpr std::size_t kNameBufferSize = 80;
inline constexpr std::size_t kMaxNameLength = kNameBufferSize - 1;

// Copies characters of `name` into `target` until a NUL is met, the name is used up or
// 79 characters are copied, then stores a NUL. Longer names are cut at 79 characters.
// Returns the converted name (without its NUL).
std::string_view ToAsciiz(std::string_view name, std::span<char, kNameBufferSize> target);

// The part of `name` that ToAsciiz keeps: the name as the DOS services will see it.
std::string_view AsciizName(std::string_view name);

}  // namespace kovalin::filesvc
