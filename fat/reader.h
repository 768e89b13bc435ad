#pragma once
// What a walk over a volume reads through: the caller's device, image or buffer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace kovalin::fat {

// Reads `out.size()` bytes at `offset` of the volume; false when they cannot all be read.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<std::byte> out)>;

}  // namespace kovalin::fat
