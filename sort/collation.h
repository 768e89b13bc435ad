#pragma once
// The order a person expects, from ICU's collator (through the text services): digit
// runs by value, case and accents as secondary differences, punctuation not ignored.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/expected.h"
#include "text/services.h"

namespace kovalin {

// The locale whose collation applies: the first of LC_ALL, LC_COLLATE and LANG that is
// set and not empty, without its ".codeset" and "@modifier"; "" (ICU's root collation)
// for none, "C" and "POSIX".
std::string CollationLocale(const char* lc_all, const char* lc_collate, const char* lang);

class Collator {
 public:
  // Numeric collation on; "" is the root collation. ICU's reason when it cannot open
  // the collation. Loads the text services if no one has.
  static Expected<Collator, std::string> Open(const std::string& locale);

  // The sort key of a name: two names compare as their keys do, byte for byte
  // (unsigned). Bytes that are not UTF-8 count as U+FFFD.
  std::string Key(std::string_view utf8) const;

 private:
  explicit Collator(std::unique_ptr<text::Collation> collation)
      : collation_(std::move(collation)) {}
  std::unique_ptr<const text::Collation> collation_;
};

}  // namespace kovalin
