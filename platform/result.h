#pragma once
// A DOS service's outcome: the value it delivers, or the error code it returned.
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/dos_error.h"

namespace kovalin::dos {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(DosError error) : error_(error) {}      // NOLINT: implicit by design

  bool ok() const { return error_ == DosError::None; }
  DosError error() const { return error_; }
  // A failed service has no value to give: asking for one is a fault of the caller,
  // and it stops the program in every build rather than hand back a made-up value.
  const T& value() const {
    RequireValue();
    return value_;
  }
  T& value() {
    RequireValue();
    return value_;
  }

 private:
  void RequireValue() const {
    if (ok()) return;
    std::fprintf(stderr,
                 "kovalin: internal error: the value of a failed DOS service (error %u) was used\n",
                 static_cast<unsigned>(Code(error_)));
    std::abort();
  }

  T value_{};
  DosError error_ = DosError::None;
};

}  // namespace kovalin::dos
