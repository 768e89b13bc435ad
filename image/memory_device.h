#pragma once
// Devices without a disk: a volume held in memory, one that keeps its writes to itself
// over another (what a dry run and a listing write goes nowhere), one that records
// every write and flush (the crash test replays each prefix of them), and a window on
// a partition.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/block_device.h"

namespace kovalin::image {

class MemoryDevice final : public dos::BlockDevice {
 public:
  explicit MemoryDevice(std::vector<std::byte> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool Read(std::uint64_t offset, std::span<std::byte> out) override;
  bool Write(std::uint64_t offset, std::span<const std::byte> data) override;
  bool Flush() override { return true; }
  std::string Error() const override { return "outside the image"; }
  const std::vector<std::byte>& bytes() const { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
};

// Writes land in memory, in blocks of 512 bytes; reads see them over the base.
class OverlayDevice final : public dos::BlockDevice {
 public:
  explicit OverlayDevice(dos::BlockDevice& base) : base_(base) {}
  std::uint64_t Size() const override { return base_.Size(); }
  bool Read(std::uint64_t offset, std::span<std::byte> out) override;
  bool Write(std::uint64_t offset, std::span<const std::byte> data) override;
  bool Flush() override { return true; }
  std::string Error() const override { return base_.Error(); }

 private:
  static constexpr std::uint64_t kBlock = 512;
  dos::BlockDevice& base_;
  std::map<std::uint64_t, std::vector<std::byte>> blocks_;  // by block number
};

// Every write and flush, in the order made, over a volume in memory.
struct DeviceOperation {
  enum class Kind { Write, Flush } kind = Kind::Write;
  std::uint64_t offset = 0;
  std::vector<std::byte> data;
};
class RecordingDevice final : public dos::BlockDevice {
 public:
  explicit RecordingDevice(std::vector<std::byte> bytes) : memory_(std::move(bytes)) {}
  std::uint64_t Size() const override { return memory_.Size(); }
  bool Read(std::uint64_t offset, std::span<std::byte> out) override {
    return memory_.Read(offset, out);
  }
  bool Write(std::uint64_t offset, std::span<const std::byte> data) override;
  bool Flush() override;
  std::string Error() const override { return memory_.Error(); }
  const std::vector<DeviceOperation>& operations() const { return operations_; }

 private:
  MemoryDevice memory_;
  std::vector<DeviceOperation> operations_;
};

// The bytes [offset, offset + size) of another device, as a device of their own.
class WindowDevice final : public dos::BlockDevice {
 public:
  WindowDevice(dos::BlockDevice& base, std::uint64_t offset, std::uint64_t size)
      : base_(base), offset_(offset), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool Read(std::uint64_t offset, std::span<std::byte> out) override {
    return offset + out.size() <= size_ && base_.Read(offset_ + offset, out);
  }
  bool Write(std::uint64_t offset, std::span<const std::byte> data) override {
    return offset + data.size() <= size_ && base_.Write(offset_ + offset, data);
  }
  bool Flush() override { return base_.Flush(); }
  std::string Error() const override { return base_.Error(); }

 private:
  dos::BlockDevice& base_;
  std::uint64_t offset_;
  std::uint64_t size_;
};

}  // namespace kovalin::image
