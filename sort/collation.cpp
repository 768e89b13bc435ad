// The run's collator: its locale from LC_ALL, LC_COLLATE and LANG, and the sort keys ICU
// gives through the text services.
#include "sort/collation.h"

#include "text/text.h"

namespace kovalin {

std::string CollationLocale(const char* lc_all, const char* lc_collate, const char* lang) {
  std::string_view chosen;
  for (const char* value : {lc_all, lc_collate, lang}) {
    if (value != nullptr && *value != '\0') {
      chosen = value;
      break;
    }
  }
  // "de_DE.UTF-8@euro" becomes "de_DE"; without either mark the whole name stays. Cutting before
  // the test below lets "C.UTF-8" count as "C".
  chosen = chosen.substr(0, chosen.find_first_of(".@"));
  if (chosen == "C" || chosen == "POSIX") return std::string();
  return std::string(chosen);
}

Expected<Collator, std::string> Collator::Open(const std::string& locale) {
  std::string why;
  std::unique_ptr<text::Collation> opened = text::Text().OpenCollation(locale, why);
  if (opened == nullptr) return why;
  return Collator(std::move(opened));
}

std::string Collator::Key(std::string_view utf8) const { return collation_->Key(utf8); }

}  // namespace kovalin
