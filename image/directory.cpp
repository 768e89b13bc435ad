// The plan of a directory's new contents: dots first, the ordered records, the pinned ones
// at their places, deleted entries dropped; and the records in the order they stand.
#include "image/directory.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace kovalin::image {

std::vector<std::byte> PlanEntries(Bytes old, const std::vector<Record>& records,
                                   const std::vector<std::size_t>& order) {
  std::vector<std::byte> out(old.size(), std::byte{0});
  std::size_t cursor = 0;
  const auto put = [&](const Record& record) {
    std::memcpy(out.data() + cursor * kEntrySize, old.data() + record.first * kEntrySize,
                record.count * kEntrySize);
    cursor += record.count;
  };
  std::vector<bool> moving(records.size(), false);
  for (const std::size_t k : order) moving[k] = true;
  for (const Record& record : records) {
    if (record.kind == RecordKind::Dot) put(record);
  }
  for (const Record& record : records) {
    if (record.kind == RecordKind::DotDot) put(record);
  }
  // Pinned records in the order they stand.
  std::deque<const Record*> pinned;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const RecordKind kind = records[k].kind;
    if (!moving[k] && kind != RecordKind::Dot && kind != RecordKind::DotDot)
      pinned.push_back(&records[k]);
  }
  std::sort(pinned.begin(), pinned.end(),
            [](const Record* a, const Record* b) { return a->first < b->first; });
  const auto place_pinned = [&] {
    while (!pinned.empty() && cursor >= pinned.front()->first) {
      put(*pinned.front());
      pinned.pop_front();
    }
  };
  for (const std::size_t k : order) {
    place_pinned();
    put(records[k]);
  }
  place_pinned();
  // The records before a pinned one no longer reach its index: it closes up.
  while (!pinned.empty()) {
    put(*pinned.front());
    pinned.pop_front();
  }
  return out;
}

std::vector<std::size_t> RecordsInPlace(const std::vector<Record>& records) {
  std::vector<std::size_t> order(records.size());
  for (std::size_t k = 0; k < records.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return records[a].first < records[b].first; });
  return order;
}

}  // namespace kovalin::image
