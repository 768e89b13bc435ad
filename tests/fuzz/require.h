#pragma once
// What a fuzz target asserts: a property that fails ends the process with its name,
// which libFuzzer keeps as a crash with the input that made it.
#include <cstdio>
#include <cstdlib>

namespace kovalin::fuzz {

inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace kovalin::fuzz
