#pragma once
// The platform tests' scratch directory (the one of all unit tests) and a recording
// critical-error handler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/critical.h"
#include "scratch.h"

namespace kovalin::dos::testing {

namespace fs = std::filesystem;

using ScratchDirectory = kovalin::testing::ScratchDirectoryTest;

// Records what reached the critical-error vector and answers as told; put back on exit.
class RecordingHandler : public CriticalHandler {
 public:
  explicit RecordingHandler(CriticalAction answer)
      : answer_(answer), previous_(SetCriticalVector(this)) {}
  ~RecordingHandler() { SetCriticalVector(previous_); }
  RecordingHandler(const RecordingHandler&) = delete;
  RecordingHandler& operator=(const RecordingHandler&) = delete;

  CriticalAction OnCriticalError(CriticalCode code) override {
    ++calls;
    last = code;
    return answer_;
  }
  int calls = 0;
  CriticalCode last = CriticalCode::GeneralFailure;

 private:
  CriticalAction answer_;
  CriticalHandler* previous_;
};

// A test that needs a facility this machine lacks skips, except under CI.
#define KOVALIN_SKIP_UNLESS_CI(why)                                   \
  do {                                                                \
    if (std::getenv("CI") != nullptr) FAIL() << "CI is set: " << why; \
    GTEST_SKIP() << why;                                              \
  } while (0)

}  // namespace kovalin::dos::testing
