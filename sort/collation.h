#pragma once
// The order a person expects, from ICU's collator: digit runs by value, case and
// accents as secondary differences, punctuation not ignored.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct UCollator;

namespace kovalin {

// The locale whose collation applies: the first of LC_ALL, LC_COLLATE and LANG that is
// set and not empty, without its ".codeset" and "@modifier"; "" (ICU's root collation)
// for none, "C" and "POSIX".
std::string CollationLocale(const char* lc_all, const char* lc_collate, const char* lang);

class Collator {
 public:
  // Numeric collation on; "" is the root collation. Empty with `error` set when ICU
  // cannot open the collation.
  static std::optional<Collator> Open(const std::string& locale, std::string& error);

  // The sort key of a name: two names compare as their keys do, byte for byte
  // (unsigned). Bytes that are not UTF-8 count as U+FFFD.
  std::string Key(std::string_view utf8) const;

 private:
  struct Close {
    void operator()(UCollator* collator) const;
  };
  explicit Collator(UCollator* collator) : collator_(collator) {}
  std::unique_ptr<UCollator, Close> collator_;
};

}  // namespace kovalin
