#pragma once
// The text services: what kovalin asks of Unicode beyond bytes (a person's collation,
// letters compared without case). They live in a module of their own with ICU behind
// them, loaded only by a run that needs them, so every other run starts without mapping
// ICU at all. This header is the whole of what
// the program and the module share.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kovalin::text {

// The module and the program agree on this number, or the module is not used: its
// objects' layout is this header's. Raised with every change to the classes below.
inline constexpr int kInterfaceVersion = 2;

// The entry point the module exports.
inline constexpr const char* kEntryPoint = "kovalin_text_services";

// An opened collation. Visible outside the module, so that both sides see one type.
class [[gnu::visibility("default")]] Collation {
 public:
  virtual ~Collation() = default;
  // The sort key of a name: two names compare as their keys do, byte for byte
  // (unsigned). Bytes that are not UTF-8 count as U+FFFD. A key holds no zero byte.
  virtual std::string Key(std::string_view utf8) const = 0;
};

class [[gnu::visibility("default")]] Services {
 public:
  // Numeric collation on, punctuation not ignored; "" is the root collation. Null with
  // `error` set (ICU's name of the reason) when the collation cannot be opened.
  virtual std::unique_ptr<Collation> OpenCollation(const std::string& locale, std::string& error)
      const = 0;
  // How many bytes of `name` `prefix` spans when their letters are compared by
  // Unicode's simple case folding; empty when `name` does not start with it. Where
  // either is not UTF-8, only ASCII letters fold.
  virtual std::optional<std::size_t> LettersSpanned(std::string_view name, std::string_view prefix)
      const = 0;

 protected:
  ~Services() = default;
};

// The signature of kEntryPoint: the module's services for `interface_version`, or null
// when the module was built for another.
using EntryPoint = const Services* (*)(int interface_version);

}  // namespace kovalin::text
