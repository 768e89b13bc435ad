/*
 * Reads and writes little-endian integers at a byte offset, each wider width built from two of the
 * next narrower one, so the values are the same on a host of either byte order and `at` needs no
 * alignment. The caller must keep `at` plus the width within the span.
 */
#pragma once
// Little-endian fields of on-disk structures, read from and written into byte spans.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kovalin::fat {

using Bytes = std::span<const std::byte>;
using MutableBytes = std::span<std::byte>;

inline unsigned Byte(Bytes b, std::size_t at) { return std::to_integer<unsigned>(b[at]); }
// The shift binds tighter than the |, so bytes 34h 12h give 1234h.
inline std::uint16_t Le16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>(Byte(b, at) | Byte(b, at + 1) << 8);
}
inline std::uint32_t Le32(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(Le16(b, at)) | static_cast<std::uint32_t>(Le16(b, at + 2))
                                                       << 16;
}
inline std::uint64_t Le64(Bytes b, std::size_t at) {
  return static_cast<std::uint64_t>(Le32(b, at)) | static_cast<std::uint64_t>(Le32(b, at + 4))
                                                       << 32;
}
inline void Put16(MutableBytes b, std::size_t at, std::uint16_t v) {
  b[at] = std::byte(v & 0xFF);
  b[at + 1] = std::byte(v >> 8);
}
inline void Put32(MutableBytes b, std::size_t at, std::uint32_t v) {
  Put16(b, at, static_cast<std::uint16_t>(v));
  Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
inline void Put64(MutableBytes b, std::size_t at, std::uint64_t v) {
  Put32(b, at, static_cast<std::uint32_t>(v));
  Put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace kovalin::fat
