#pragma once
// Where the volume lies on an image or a disk (fat/partition.h), read from the device.
#include "fat/partition.h"
#include "image/checked.h"
#include "platform/block_device.h"

namespace kovalin::image {

using fat::VolumePlace;

// A reader over the device, for fat/'s walks.
fat::ReadAt ReaderOf(dos::BlockDevice& device);

// fat::FindVolume on the device; a read that fails says why.
Checked<VolumePlace> FindVolume(dos::BlockDevice& device, int partition);

}  // namespace kovalin::image
