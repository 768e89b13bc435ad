#pragma once
// The one result type: a value, or the error that stands in its way. The DOS layer's
// Result, the steps' Outcome and the image checks' Checked are its names for their
// kinds of error; KOVALIN_TRY passes an error up.
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

namespace kovalin {

template <class T, class E>
class [[nodiscard]] Expected {
  static_assert(!std::is_same_v<T, E>, "a value and an error of one type cannot be told apart");

 public:
  // A step with nothing to give (T = std::monostate) succeeds by default.
  Expected() requires std::is_same_v<T, std::monostate>
  = default;
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Expected(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return state_.index() == 0; }

  // A failure has no value to give: asking for one is a fault of the caller, and it
  // stops the program in every build rather than hand back a made-up value.
  const T& value() const& {
    RequireValue();
    return *std::get_if<0>(&state_);
  }
  T& value() & {
    RequireValue();
    return *std::get_if<0>(&state_);
  }
  // Taken out of a temporary by value, so that no reference outlives it.
  T value() && {
    RequireValue();
    return std::move(*std::get_if<0>(&state_));
  }

  // A success stands for no error: it answers E{}, which for the DOS layer's errors is
  // DosError::None, DOS's own "no error".
  const E& error() const {
    if (const E* const error = std::get_if<1>(&state_)) return *error;
    static const E kNone{};
    return kNone;
  }

 private:
  void RequireValue() const {
    if (ok()) return;
    std::fputs("kovalin: internal error: the value of a failed step was used\n", stderr);
    std::abort();
  }

  std::variant<T, E> state_;
};

// The one way an error travels up: when `expected` failed, the calling function ends
// with its error (it returns an Expected of any value type with that error, or the
// error itself); otherwise the caller goes on and reads the value from it. A plain
// statement rather than an expression that yields the value: it is standard C++, and
// the caller names the result it reads.
#define KOVALIN_TRY(expected)                                       \
  do {                                                              \
    if (auto&& kovalin_tried_ = (expected); !kovalin_tried_.ok()) { \
      return kovalin_tried_.error();                                \
    }                                                               \
  } while (false)

}  // namespace kovalin
