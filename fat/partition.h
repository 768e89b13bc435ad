#pragma once
// Where the volume lies on an image or a disk: the whole of it, or a partition of an
// MBR or GPT partition table (the first that holds a FAT or exFAT volume, or the one
// asked for, numbered from 1 as the table lists them).
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "fat/bytes.h"
#include "fat/checked.h"
#include "fat/reader.h"

namespace kovalin::fat {

struct VolumePlace {
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
  int partition = 0;  // 0: the whole device
};

// Whether the sector is the boot sector of a FAT or an exFAT volume.
bool LooksLikeVolume(Bytes boot);

// A partition table entry: its first byte and its length, both in bytes.
struct PartitionEntry {
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
};
// Pure: the partitions of an MBR sector (primary ones; an empty slot keeps its
// number) or nothing when the sector holds no MBR.
std::optional<std::vector<PartitionEntry>> ParseMbr(Bytes sector0, std::uint64_t device_bytes);
// Pure: whether an MBR stands for a GPT (its first entry is of the protective type).
bool IsProtectiveMbr(Bytes sector0);

// Where a GPT header says its entries lie.
struct GptEntriesPlace {
  std::uint64_t offset = 0;  // bytes
  std::uint64_t bytes = 0;
};
// Pure: from the header sector at LBA 1 of `sector_bytes`; nothing where it is no GPT
// header or its entries are not of a size one can have.
std::optional<GptEntriesPlace> ParseGptHeader(Bytes header, std::uint32_t sector_bytes);
// Pure: the partitions of a GPT from its header sector and its entries.
std::optional<std::vector<PartitionEntry>> ParseGpt(Bytes header, Bytes entries,
                                                    std::uint32_t sector_bytes);

// Pure: the numbers (from 1) of the first two partitions that share a byte, if any.
std::optional<std::pair<int, int>> OverlappingPartitions(const std::vector<PartitionEntry>& table);

// The volume on a device of `device_bytes` read through `read` (`partition` 0: the
// whole device, or the first partition that holds one). An Io refusal's line says
// what could not be read; the caller adds why. A table whose partitions overlap or run
// past the device's end is refused: a journal in one partition's slack would be
// written into another's.
Checked<VolumePlace> FindVolume(const ReadAt& read, std::uint64_t device_bytes, int partition);

}  // namespace kovalin::fat
