#pragma once
// A device read while a driver has it mounted: opened read-only, for the looks at its
// raw directories that the driver cannot give (long names under msdos, the label's
// slots, an exFAT directory's entry sets); what the bytes mean is fat/'s.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "fat/reader.h"
#include "platform/host_path.h"

namespace kovalin::dos {

class DeviceReader {
 public:
  // Nothing when the device cannot be opened (a user without access to it).
  static std::optional<DeviceReader> Open(const std::string& path);
  std::uint64_t Size() const { return size_; }
  // Whole buffers only: false when not every byte can be read.
  bool Read(std::uint64_t offset, std::span<std::byte> out) const;
  // A reader for fat/'s walks; it borrows this handle, which must outlive it.
  fat::ReadAt Reader() const;

 private:
  DeviceReader(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  UniqueFd fd_;
  std::uint64_t size_ = 0;
};

}  // namespace kovalin::dos
