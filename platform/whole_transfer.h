#pragma once
// Whole reads and writes at an offset of an open descriptor, as every reader of a
// device or an image wants them: a call a signal interrupts (EINTR) is made again, and
// a short transfer goes on from where it stopped.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kovalin::dos {

// 0 once every byte is read, else the errno of the call that failed; EIO when the end of
// the file comes first.
int ReadWholeAt(int fd, std::uint64_t offset, std::span<std::byte> out);

// 0 once every byte is written, else the errno of the call that failed; ENOSPC when a
// call writes nothing.
int WriteWholeAt(int fd, std::uint64_t offset, std::span<const std::byte> data);

}  // namespace kovalin::dos
