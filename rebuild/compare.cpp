// A held file and its twin compared byte for byte, read back through the DOS services.
#include "rebuild/compare.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "platform/files.h"
#include "rebuild/open_file.h"

namespace kovalin::rebuild {

namespace {

constexpr std::size_t kCompareBlock = 32768;

// Fills `buffer` as far as the file goes; false on a read error.
bool ReadBlock(dos::Handle handle, std::array<std::byte, kCompareBlock>& buffer, std::size_t& got) {
  got = 0;
  while (got < buffer.size()) {
    // A read may bring fewer bytes than asked for, so the rest is requested until the block is
    // full or a read brings 0.
    const dos::Result<std::uint16_t> read =
        dos::Read(handle, std::span<std::byte>(buffer).subspan(got));
    if (!read.ok()) return false;
    if (read.value() == 0) break;
    got += read.value();
  }
  return true;
}

}  // namespace

ReadBack ReadWhole(std::string_view name) {
  const OpenFile file(name);
  if (!file.ok()) return ReadBack::Failed;
  static std::array<std::byte, kCompareBlock> block;
  for (;;) {
    std::size_t got = 0;
    if (!ReadBlock(file.handle(), block, got)) return ReadBack::Failed;
    if (got < kCompareBlock) return ReadBack::Complete;
  }
}

Comparison CompareFiles(std::string_view held, std::string_view twin) {
  const OpenFile a(held);
  const OpenFile b(twin);
  if (!a.ok() || !b.ok()) return Comparison::Unreadable;
  static std::array<std::byte, kCompareBlock> block_a;
  static std::array<std::byte, kCompareBlock> block_b;
  for (;;) {
    std::size_t got_a = 0;
    std::size_t got_b = 0;
    if (!ReadBlock(a.handle(), block_a, got_a) || !ReadBlock(b.handle(), block_b, got_b)) {
      return Comparison::Unreadable;
    }
    const std::size_t common = std::min(got_a, got_b);
    if (!std::equal(block_a.begin(), block_a.begin() + static_cast<std::ptrdiff_t>(common),
                    block_b.begin())) {
      return Comparison::Different;
    }
    // A block shorter than the other's is the end of that file.
    if (got_a < got_b) return Comparison::HeldIsPrefix;
    if (got_b < got_a) return Comparison::TwinIsPrefix;
    // Two equal files of 40000 bytes give 32768 and then 7232 each, and end here; at exactly 32768
    // a second round with 0 bytes each does.
    if (got_a < kCompareBlock) return Comparison::Identical;
  }
}

}  // namespace kovalin::rebuild
