// CRC-32 by zlib, the checksum the journal seals with.
#include "image/bytes.h"

#include <zlib.h>

#include <algorithm>

namespace kovalin::image {

std::uint32_t Crc32(Bytes data, std::uint32_t crc) {
  // zlib's CRC-32 is the same polynomial, and many times faster than a table walk.
  while (!data.empty()) {
    const std::size_t n = std::min<std::size_t>(data.size(), 1u << 30);
    crc = static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(n)));
    data = data.subspan(n);
  }
  return crc;
}

}  // namespace kovalin::image
