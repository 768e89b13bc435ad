#pragma once
// The two names a run creates beside the files it orders. Both are fixed and relative
// to the directory being ordered.
#include <string_view>

namespace kovalin {

inline constexpr std::string_view kListFileName = "kovalin.map";
inline constexpr std::string_view kHoldingDirectory = "zk_temp";

}  // namespace kovalin
