#include "filesvc/to_asciiz.h"

namespace kovalin::filesvc {

std::string_view ToAsciiz(std::string_view name, std::span<char, kNameBufferSize> target) {
  std::size_t length = 0;
  while (length < name.size() && length < kMaxNameLength && name[length] != '\0') {
    target[length] = name[length];
    ++length;
  }
  target[length] = '\0';
  return std::string_view(target.data(), length);
}

}  // namespace kovalin::filesvc
