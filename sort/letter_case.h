#pragma once
// Names compared without case as FAT's and exFAT's up-case tables compare them: letter
// for letter, by Unicode's simple case folding (one letter to one, so "ß" is not "SS").
// Bytes that are not UTF-8 fold their ASCII letters only. Both go through the text
// module: a run that may call them says so in TextUseOf (driver/arrange.h), so that the
// module is loaded, or its absence told, before anything is touched.
#include <cstddef>
#include <optional>
#include <string_view>

namespace kovalin {

bool EqualLetters(std::string_view a, std::string_view b);

// How many bytes of `name` `prefix` spans when their letters are compared without
// case; empty when `name` does not start with it.
std::optional<std::size_t> LettersPrefix(std::string_view name, std::string_view prefix);

}  // namespace kovalin
