#pragma once
// The two names a run creates beside the files it orders. Both are fixed and relative
// to the directory being ordered.
#include <string>
#include <string_view>

namespace kovalin {

inline constexpr std::string_view kListFileName = "kovalin.map";
inline constexpr std::string_view kHoldingDirectory = "zk_temp";

// Inside the holding directory: where a copied file waits for its delete, under its
// own name (a name no folder being ordered can have, as zk_temp is the holding
// directory itself).
inline constexpr std::string_view kAsideDirectory = "zk_temp\\zk_temp";

// A held file's name: "zk_temp\" followed by the file name.
inline std::string HeldPath(std::string_view file_name) {
  std::string held(kHoldingDirectory);
  held += '\\';
  held += file_name;
  return held;
}

// A file's name in the aside directory: "zk_temp\zk_temp\" followed by the file name.
inline std::string AsidePath(std::string_view file_name) {
  std::string aside(kAsideDirectory);
  aside += '\\';
  aside += file_name;
  return aside;
}

}  // namespace kovalin
