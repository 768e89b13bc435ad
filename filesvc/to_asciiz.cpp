// A counted name copied into the NUL-terminated buffer the DOS services take.
#include "filesvc/to_asciiz.h"

#include <algorithm>

namespace kovalin::filesvc {

std::string_view AsciizName(std::string_view name) {
  const std::size_t nul = name.find('\0');
  if (nul != std::string_view::npos) name = name.substr(0, nul);
  return name.substr(0, std::min(name.size(), kMaxNameLength));
}

std::string_view ToAsciiz(std::string_view name, std::span<char, kNameBufferSize> target) {
  const std::string_view kept = AsciizName(name);
  std::copy(kept.begin(), kept.end(), target.begin());
  target[kept.size()] = '\0';
  return std::string_view(target.data(), kept.size());
}

}  // namespace kovalin::filesvc
