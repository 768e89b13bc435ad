#include "sort/collation.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <vector>

namespace kovalin {

std::string CollationLocale(const char* lc_all, const char* lc_collate, const char* lang) {
  std::string_view chosen;
  for (const char* value : {lc_all, lc_collate, lang}) {
    if (value != nullptr && *value != '\0') {
      chosen = value;
      break;
    }
  }
  chosen = chosen.substr(0, chosen.find_first_of(".@"));
  if (chosen == "C" || chosen == "POSIX") return std::string();
  return std::string(chosen);
}

void Collator::Close::operator()(UCollator* collator) const { ucol_close(collator); }

std::optional<Collator> Collator::Open(const std::string& locale, std::string& error) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* opened = ucol_open(locale.c_str(), &status);
  if (U_FAILURE(status)) {
    error = u_errorName(status);
    return std::nullopt;
  }
  Collator collator(opened);
  ucol_setAttribute(opened, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
  // Punctuation and blanks count: "a-b", "a b" and "ab" are three different places.
  ucol_setAttribute(opened, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  if (U_FAILURE(status)) {
    error = u_errorName(status);
    return std::nullopt;
  }
  return collator;
}

std::string Collator::Key(std::string_view utf8) const {
  std::vector<UChar> text(utf8.size() + 1);
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(text.data(), static_cast<std::int32_t>(text.size()), &length, utf8.data(),
                       static_cast<std::int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) length = 0;
  std::string key(64, '\0');
  for (;;) {
    const std::int32_t needed =
        ucol_getSortKey(collator_.get(), text.data(), length, reinterpret_cast<std::uint8_t*>(key.data()),
                        static_cast<std::int32_t>(key.size()));
    if (needed <= static_cast<std::int32_t>(key.size())) {
      // The key's own terminating zero byte is left out; it sorts below every key byte.
      key.resize(needed > 0 ? static_cast<std::size_t>(needed) - 1 : 0);
      return key;
    }
    key.resize(static_cast<std::size_t>(needed));
  }
}

}  // namespace kovalin
