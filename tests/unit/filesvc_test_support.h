#pragma once
// What the file service tests share beyond the scratch folder: patterned bytes and an
// odd-second time stamp.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "scratch.h"

namespace kovalin::testing {

// Bytes that differ from block to block, so a dropped, doubled or shifted block shows.
inline std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

// 2001-02-03 04:05:07 UTC: an odd second, which DOS's two-second steps round to :06.
inline std::filesystem::file_time_type OddSecondTime() {
  using namespace std::chrono;
  const sys_seconds when = sys_days{year{2001} / 2 / 3} + hours{4} + minutes{5} + seconds{7};
  return file_clock::from_sys(when);
}

}  // namespace kovalin::testing
