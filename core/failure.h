#pragma once
// Failures that end the run with the failure report. They travel up as values to the
// driver, which is the one place where a failure ends the program.
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/expected.h"

namespace kovalin {

// The runtime's error numbers and messages.
enum class RuntimeError : std::uint8_t {
  IllegalFunctionCall = 5,
  OutOfMemory = 7,
  SubscriptOutOfRange = 9,
  OutOfStringSpace = 14,
  DeviceFault = 25,
  FileNotFound = 53,
  DeviceIoError = 57,
  FileAlreadyExists = 58,
  InputPastEndOfFile = 62,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

constexpr int Code(RuntimeError e) { return static_cast<int>(e); }
std::string_view Message(RuntimeError e);

struct Failure {
  RuntimeError error;
  std::source_location where;  // the failing statement, shown as the report's address
  // The cause in the system's words, for one stderr line after the report; empty when
  // the report says all there is.
  std::string cause;
  // What the failing step has to say first: a refusal's sentences, which the report
  // writes as "kovalin: " lines on stderr ahead of itself.
  std::vector<std::string> told;
};

inline Failure Fail(RuntimeError error,
                    std::source_location where = std::source_location::current()) {
  return Failure{error, where, {}, {}};
}

inline Failure FailBecause(RuntimeError error, std::string cause,
                           std::source_location where = std::source_location::current()) {
  return Failure{error, where, std::move(cause), {}};
}

// A refusal: the run ends with the report, and `told` stands above it.
inline Failure FailSaying(RuntimeError error, std::vector<std::string> told,
                          std::source_location where = std::source_location::current()) {
  return Failure{error, where, {}, std::move(told)};
}

// A step's outcome: its value, or the failure that ends the run.
template <class T = std::monostate>
using Outcome = Expected<T, Failure>;

using Status = Outcome<>;

}  // namespace kovalin
