#pragma once
// A volume in a buffer that the fuzz target keeps from one input to the next (a fresh
// buffer of megabytes per input costs more than the run it holds), every write noted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/block_device.h"

namespace kovalin::fuzz {

class BufferDevice final : public dos::BlockDevice {
 public:
  explicit BufferDevice(std::vector<std::byte>& bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool Read(std::uint64_t offset, std::span<std::byte> out) override {
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
  }
  bool Write(std::uint64_t offset, std::span<const std::byte> data) override {
    if (offset > bytes_.size() || data.size() > bytes_.size() - offset) return false;
    std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    for (std::uint64_t at = offset / 512 * 512; at < offset + data.size(); at += 512)
      written_.insert(at);
    return true;
  }
  bool Flush() override { return true; }
  std::string Error() const override { return "outside the image"; }
  // The 512-byte blocks written, by their first byte.
  const std::set<std::uint64_t>& written() const { return written_; }

 private:
  std::vector<std::byte>& bytes_;
  std::set<std::uint64_t> written_;
};

}  // namespace kovalin::fuzz
