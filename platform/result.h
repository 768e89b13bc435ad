#pragma once
// A DOS service's outcome: the value it delivers, or the error code it returned.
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
  const T& value() const { return value_; }
  T& value() { return value_; }

 private:
  T value_{};
  DosError error_ = DosError::None;
};

}  // namespace kovalin::dos
