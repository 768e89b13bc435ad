// Names compared without case, letter for letter by Unicode's simple case folding, through
// the text services.
#include "sort/letter_case.h"

#include "text/text.h"

namespace kovalin {

bool EqualLetters(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const std::optional<std::size_t> spanned = text::Text().LettersSpanned(a, b);
  // "abc" against "AB" spans 2 of 3 bytes, so they differ.
  return spanned && *spanned == a.size();
}

std::optional<std::size_t> LettersPrefix(std::string_view name, std::string_view prefix) {
  return text::Text().LettersSpanned(name, prefix);
}

}  // namespace kovalin
