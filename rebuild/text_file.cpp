// A small text file read whole, for the recovery's look at an earlier list file.
#include "rebuild/text_file.h"

#include <array>
#include <cstddef>

#include "platform/files.h"
#include "rebuild/open_file.h"

namespace kovalin::rebuild {

std::string ReadText(std::string_view name, std::size_t limit) {
  const OpenFile file(name);
  std::string text;
  if (!file.ok()) return text;
  std::array<std::byte, 4096> buffer;
  while (text.size() < limit) {
    const dos::Result<std::uint16_t> read = dos::Read(file.handle(), buffer);
    // Zero bytes mean the end; a failed read also stops here, keeping what came before.
    if (!read.ok() || read.value() == 0) break;
    for (std::size_t k = 0; k < read.value(); ++k) text += static_cast<char>(buffer[k]);
  }
  return text;
}

}  // namespace kovalin::rebuild
