#pragma once
// The new contents of a directory as the image mode lays them out, from its records
// (fat/records.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fat/records.h"
#include "image/bytes.h"

namespace kovalin::image {

using fat::kEntrySize;
using fat::Record;
using fat::RecordKind;

// The new contents of a directory of `old.size()` bytes: "." and ".." first; the
// records of `order` (indices into `records`) in that order; every other record
// (label, system entries, folders and names that keep their places) pinned to the
// entry index it has now where the records before it reach that index exactly, else
// at the first record boundary after it. Deleted entries are dropped, so the contents
// never need more room than before; the rest is zero (never used).
std::vector<std::byte> PlanEntries(Bytes old, const std::vector<Record>& records,
                                   const std::vector<std::size_t>& order);

// The order the records stand in now, as entry indices (for listing).
std::vector<std::size_t> RecordsInPlace(const std::vector<Record>& records);

}  // namespace kovalin::image
