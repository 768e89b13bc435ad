// The text services with ICU behind them, built as the module that runs needing them
// load (text/text.h). Nothing else of kovalin links ICU.
#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

#include "core/ascii_case.h"
#include "text/services.h"

namespace kovalin::text {
namespace {

// Owns the ICU collator it is given and closes it on destruction. Copying is deleted because two
// owners would close the same collator twice. Key turns a name into UTF-16 and then into ICU's
// sort key.
class IcuCollation final : public Collation {
 public:
  explicit IcuCollation(UCollator* collator) : collator_(collator) {}
  ~IcuCollation() override { ucol_close(collator_); }
  IcuCollation(const IcuCollation&) = delete;
  IcuCollation& operator=(const IcuCollation&) = delete;

  std::string Key(std::string_view utf8) const override {
    // UTF-8 never needs more UTF-16 units than it has bytes, so this size is enough; the extra
    // unit leaves room for the terminator.
    std::vector<UChar> text(utf8.size() + 1);
    std::int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(text.data(), static_cast<std::int32_t>(text.size()), &length, utf8.data(),
                         static_cast<std::int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    // A failed conversion is treated as empty text, so the loop below still yields a key.
    if (U_FAILURE(status)) length = 0;
    std::string key(64, '\0');
    for (;;) {
      // ICU returns the full size it needs even when the buffer is too small. If a key needs 90
      // bytes, the first round enlarges the buffer from 64 to 90, the second fits, and 89 bytes
      // are returned.
      const std::int32_t needed = ucol_getSortKey(collator_, text.data(), length,
                                                  reinterpret_cast<std::uint8_t*>(key.data()),
                                                  static_cast<std::int32_t>(key.size()));
      if (needed <= static_cast<std::int32_t>(key.size())) {
        // The key's own terminating zero byte is left out; it sorts below every key byte.
        key.resize(needed > 0 ? static_cast<std::size_t>(needed) - 1 : 0);
        return key;
      }
      key.resize(static_cast<std::size_t>(needed));
    }
  }

 private:
  UCollator* collator_;
};

bool IsUtf8(std::string_view text) {
  std::int32_t at = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (at < length) {
    UChar32 c = 0;
    U8_NEXT(text.data(), at, length, c);
    // U8_NEXT moves the offset on and gives a negative value for an ill-formed sequence. Empty
    // text passes.
    if (c < 0) return false;
  }
  return true;
}

class IcuServices final : public Services {
 public:
  std::unique_ptr<Collation> OpenCollation(const std::string& locale,
                                           std::string& error) const override {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* opened = ucol_open(locale.c_str(), &status);
    // ICU's fallback to another locale is a warning, not a failure, so an unknown locale can still
    // open a collation.
    if (U_FAILURE(status)) {
      error = u_errorName(status);
      return nullptr;
    }
    // From here the object owns the collator, so the error return below closes it too.
    auto collation = std::make_unique<IcuCollation>(opened);
    // Digit runs compare by value: "2" comes before "10". An ICU call does nothing once the status
    // is a failure, so one check after both attributes catches either.
    ucol_setAttribute(opened, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    // Punctuation and blanks count: "a-b", "a b" and "ab" are three different places.
    ucol_setAttribute(opened, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    if (U_FAILURE(status)) {
      error = u_errorName(status);
      return nullptr;
    }
    return collation;
  }

  // Walks `prefix` over `name` letter by letter; the bytes of `name` it spans.
  std::optional<std::size_t> LettersSpanned(std::string_view name,
                                            std::string_view prefix) const override {
    if (!IsUtf8(name) || !IsUtf8(prefix)) {
      if (name.size() < prefix.size() ||
          !EqualsIgnoringCase(name.substr(0, prefix.size()), prefix)) {
        return std::nullopt;
      }
      // ASCII folding keeps the byte count, so the span is the length of the prefix.
      return prefix.size();
    }
    // Each text has its own offset, since letters that fold alike can differ in length: the Kelvin
    // sign takes three bytes and "k" one, so the prefix "k" can span three bytes of the name.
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
      // Folding goes one code point to one, so sharp s does not match "ss".
      if (u_foldCase(a, U_FOLD_CASE_DEFAULT) != u_foldCase(b, U_FOLD_CASE_DEFAULT))
        return std::nullopt;
    }
    return static_cast<std::size_t>(in_name);
  }
};

}  // namespace
}  // namespace kovalin::text

// C linkage keeps the exported name plain; it has to equal kEntryPoint.
extern "C" [[gnu::visibility("default")]] const kovalin::text::Services* kovalin_text_services(
    int interface_version) {
  // The single instance belongs to the module, and callers only borrow it.
  static const kovalin::text::IcuServices services;
  return interface_version == kovalin::text::kInterfaceVersion ? &services : nullptr;
}
