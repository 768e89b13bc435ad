#pragma once
// A scratch directory that the test works in: made, entered, and left and removed after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/critical.h"

namespace kovalin::dos::testing {

namespace fs = std::filesystem;

class ScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::current_path();
    std::random_device random;
    scratch_ = fs::temp_directory_path() /
               ("kovalin-files-" + std::to_string(random()) + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(scratch_));
    fs::current_path(scratch_);
  }
  void TearDown() override {
    fs::current_path(home_);
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  static void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void MakeReadOnly(const fs::path& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }

  fs::path home_;
  fs::path scratch_;
};

// Records what reached the critical-error vector and answers as told; put back on exit.
class RecordingHandler : public CriticalHandler {
 public:
  explicit RecordingHandler(CriticalAction answer) : answer_(answer), previous_(SetCriticalVector(this)) {}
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
