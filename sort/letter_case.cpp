#include "sort/letter_case.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/ascii_case.h"

namespace kovalin {
namespace {

bool IsUtf8(std::string_view text) {
  std::int32_t at = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (at < length) {
    UChar32 c = 0;
    U8_NEXT(text.data(), at, length, c);
    if (c < 0) return false;
  }
  return true;
}

// Walks `prefix` over `name` letter by letter; the bytes of `name` it spans.
std::optional<std::size_t> Spanned(std::string_view name, std::string_view prefix) {
  if (!IsUtf8(name) || !IsUtf8(prefix)) {
    if (name.size() < prefix.size() || !EqualsIgnoringCase(name.substr(0, prefix.size()), prefix)) {
      return std::nullopt;
    }
    return prefix.size();
  }
  std::int32_t in_name = 0;
  std::int32_t in_prefix = 0;
  const auto name_length = static_cast<std::int32_t>(name.size());
  const auto prefix_length = static_cast<std::int32_t>(prefix.size());
  while (in_prefix < prefix_length) {
    if (in_name >= name_length) return std::nullopt;
    UChar32 a = 0;
    UChar32 b = 0;
    U8_NEXT(name.data(), in_name, name_length, a);
    U8_NEXT(prefix.data(), in_prefix, prefix_length, b);
    if (u_foldCase(a, U_FOLD_CASE_DEFAULT) != u_foldCase(b, U_FOLD_CASE_DEFAULT))
      return std::nullopt;
  }
  return static_cast<std::size_t>(in_name);
}

}  // namespace

bool EqualLetters(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const std::optional<std::size_t> spanned = Spanned(a, b);
  return spanned && *spanned == a.size();
}

std::optional<std::size_t> LettersPrefix(std::string_view name, std::string_view prefix) {
  return Spanned(name, prefix);
}

}  // namespace kovalin
