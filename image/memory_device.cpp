// The devices without a disk: a volume in memory, an overlay that keeps its writes, and a
// recording of every write and flush.
#include "image/memory_device.h"

#include <algorithm>

namespace kovalin::image {

// Serves reads and writes from memory in place of a disk. MemoryDevice compares a length with the
// room left after the offset, so the test can't overflow. OverlayDevice reads its base and then
// lays its held blocks on top, while RecordingDevice passes writes to a MemoryDevice and logs
// them.
bool MemoryDevice::Read(std::uint64_t offset, std::span<std::byte> out) {
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return true;
}

bool MemoryDevice::Write(std::uint64_t offset, std::span<const std::byte> data) {
  if (offset > bytes_.size() || data.size() > bytes_.size() - offset) return false;
  if (!data.empty()) std::memcpy(bytes_.data() + offset, data.data(), data.size());
  return true;
}

bool OverlayDevice::Read(std::uint64_t offset, std::span<std::byte> out) {
  if (!base_.Read(offset, out)) return false;
  const std::uint64_t end = offset + out.size();
  // Starts at the block holding offset. For 400 bytes at 700, block 1 supplies 324 bytes from its
  // byte 188, and block 2 the remaining 76.
  for (auto it = blocks_.lower_bound(offset / kBlock);
       it != blocks_.end() && it->first * kBlock < end; ++it) {
    const std::uint64_t from = std::max(offset, it->first * kBlock);
    const std::uint64_t to = std::min(end, (it->first + 1) * kBlock);
    std::memcpy(out.data() + (from - offset), it->second.data() + (from - it->first * kBlock),
                to - from);
  }
  return true;
}

bool OverlayDevice::Write(std::uint64_t offset, std::span<const std::byte> data) {
  if (offset + data.size() > Size()) return false;
  const std::uint64_t end = offset + data.size();
  for (std::uint64_t block = offset / kBlock; block * kBlock < end; ++block) {
    std::vector<std::byte>& held = blocks_[block];
    // A block is filled from the base when first touched, so a write to part of it keeps the bytes
    // around it.
    if (held.empty()) {
      held.resize(kBlock);
      if (!base_.Read(block * kBlock, held)) return false;
    }
    const std::uint64_t from = std::max(offset, block * kBlock);
    const std::uint64_t to = std::min(end, (block + 1) * kBlock);
    std::memcpy(held.data() + (from - block * kBlock), data.data() + (from - offset), to - from);
  }
  return true;
}

bool RecordingDevice::Write(std::uint64_t offset, std::span<const std::byte> data) {
  // Logged only once the memory has taken it, so a refused write leaves no trace in the
  // operations.
  if (!memory_.Write(offset, data)) return false;
  operations_.push_back(
      {DeviceOperation::Kind::Write, offset, std::vector<std::byte>(data.begin(), data.end())});
  return true;
}

bool RecordingDevice::Flush() {
  // A flush takes its place among the writes, so the log shows which of them came before it.
  operations_.push_back({DeviceOperation::Kind::Flush, 0, {}});
  return true;
}

}  // namespace kovalin::image
