#pragma once
// Where the volume lies on an image or a disk: the whole of it, or a partition of an
// MBR or GPT partition table (the first that holds a FAT or exFAT volume, or the one
// asked for, numbered from 1 as the table lists them).
#include <cstdint>
#include <optional>
#include <vector>

#include "image/bytes.h"
#include "image/checked.h"
#include "platform/block_device.h"

namespace kovalin::image {

struct VolumePlace {
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
  int partition = 0;  // 0: the whole device
};

// A partition table entry: its first byte and its length, both in bytes.
struct PartitionEntry {
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
};
// Pure: the partitions of an MBR sector (primary ones; an empty slot keeps its
// number) or nothing when the sector holds no MBR.
std::optional<std::vector<PartitionEntry>> ParseMbr(Bytes sector0, std::uint64_t device_bytes);
// Pure: the partitions of a GPT from its header sector and its entries.
std::optional<std::vector<PartitionEntry>> ParseGpt(Bytes header, Bytes entries,
                                                    std::uint32_t sector_bytes);

Checked<VolumePlace> FindVolume(dos::BlockDevice& device, int partition);

}  // namespace kovalin::image
