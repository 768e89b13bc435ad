// The read-only handle on a mounted volume's device.
#include "platform/device_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/whole_transfer.h"

namespace kovalin::dos {

std::optional<DeviceReader> DeviceReader::Open(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::nullopt;
  // The end tells a block device's size as well as a file's, without asking the driver.
  const off_t end = lseek(fd.get(), 0, SEEK_END);
  if (end < 0) return std::nullopt;
  return DeviceReader(std::move(fd), static_cast<std::uint64_t>(end));
}

bool DeviceReader::Read(std::uint64_t offset, std::span<std::byte> out) const {
  return ReadWholeAt(fd_.get(), offset, out) == 0;
}

fat::ReadAt DeviceReader::Reader() const {
  return [this](std::uint64_t offset, std::span<std::byte> out) { return Read(offset, out); };
}

}  // namespace kovalin::dos
