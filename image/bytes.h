#pragma once
// The checksum the journal seals with, beside the little-endian fields the image mode
// reads and writes (fat/bytes.h).
#include <cstdint>

#include "fat/bytes.h"

namespace kovalin::image {

using fat::Byte;
using fat::Bytes;
using fat::Le16;
using fat::Le32;
using fat::Le64;
using fat::MutableBytes;
using fat::Put16;
using fat::Put32;
using fat::Put64;

// CRC-32 (the polynomial of zip and Ethernet), continued from `crc` (0 to start).
std::uint32_t Crc32(Bytes data, std::uint32_t crc = 0);

}  // namespace kovalin::image
