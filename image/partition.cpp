// The volume of a device, found by fat/'s partition tables.
#include "image/partition.h"

namespace kovalin::image {

fat::ReadAt ReaderOf(dos::BlockDevice& device) {
  return [&device](std::uint64_t offset, std::span<std::byte> out) {
    return device.Read(offset, out);
  };
}

Checked<VolumePlace> FindVolume(dos::BlockDevice& device, int partition) {
  Checked<VolumePlace> place = fat::FindVolume(ReaderOf(device), device.Size(), partition);
  if (!place.ok() && place.error().kind == Refused::Io)
    return Refusal{Refused::Io, place.error().line + ": " + device.Error()};
  return place;
}

}  // namespace kovalin::image
