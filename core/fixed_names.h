#pragma once
// The two names a run creates beside the files it orders. Both are fixed and relative
// to the directory being ordered.
#include <string>
#include <string_view>

namespace kovalin {

inline constexpr std::string_view kListFileName = "kovalin.map";
inline constexpr std::string_view kHoldingDirectory = "zk_temp";

// A held file's name: "zk_temp\" followed by the file name.
inline std::string HeldPath(std::string_view file_name) {
  std::string held(kHoldingDirectory);
  held += '\\';
  held += file_name;
  return held;
}

}  // namespace kovalin
