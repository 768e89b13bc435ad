#pragma once
// A disk image as the fuzz targets take it: mostly zeros, so only its size and the
// runs of bytes that are not zero are stored, and a seed of a few megabytes takes a
// few kilobytes. The input is the image's size (32 bits, little-endian), then runs of
// an offset (32 bits), a length (16 bits) and that many bytes; what no run covers is
// zero, and a run that reaches past the end is cut there. tests/fuzz/make-seeds writes
// images in this form.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kovalin::fuzz {

// Larger images make each run slower without reaching more of the code.
inline constexpr std::size_t kMaxImage = 4u << 20;

// Into `image`, whose room is kept from one input to the next (a fresh buffer of
// megabytes per input costs more than the run it holds).
inline void SparseImageInto(const std::uint8_t* data, std::size_t size,
                            std::vector<std::byte>& image) {
  const auto le = [&](std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int k = bytes - 1; k >= 0; --k)
      value = value << 8 | data[at + static_cast<std::size_t>(k)];
    return value;
  };
  image.clear();
  if (size < 4) return;
  const std::size_t total = std::min<std::size_t>(le(0, 4), kMaxImage) / 512 * 512;
  image.assign(total, std::byte{0});
  std::size_t at = 4;
  while (at + 6 <= size) {
    const std::size_t offset = le(at, 4);
    const std::size_t length = std::min<std::size_t>(le(at + 4, 2), size - at - 6);
    at += 6;
    if (offset < total)
      std::memcpy(image.data() + offset, data + at, std::min(length, total - offset));
    at += length;
  }
}

inline std::vector<std::byte> SparseImage(const std::uint8_t* data, std::size_t size) {
  std::vector<std::byte> image;
  SparseImageInto(data, size, image);
  return image;
}

}  // namespace kovalin::fuzz
