// The list file's reader over any bytes: it never fails but by its own errors, gives
// the same items however the bytes are cut into blocks, and stores what it reads as
// the split of each item says.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "listing/list_reader.h"
#include "tests/fuzz/require.h"

namespace {

using kovalin::fuzz::Require;

// The bytes in blocks of the sizes a cycle of lengths gives (a block of 0 bytes would
// end the data, so none is empty).
class CutBlocks final : public kovalin::ByteBlocks {
 public:
  CutBlocks(std::string_view data, std::vector<std::size_t> lengths)
      : data_(data), lengths_(std::move(lengths)) {}
  kovalin::Outcome<std::string_view> Next() override {
    const std::size_t n = std::min(data_.size(), lengths_[turn_++ % lengths_.size()]);
    const std::string_view block = data_.substr(0, n);
    data_.remove_prefix(n);
    return block;
  }

 private:
  std::string_view data_;
  std::vector<std::size_t> lengths_;
  std::size_t turn_ = 0;
};

struct Parsed {
  bool ok = false;
  kovalin::RuntimeError error{};
  std::vector<kovalin::TableEntry> entries;
};

Parsed Parse(kovalin::ByteBlocks& source, kovalin::TableLimit limit) {
  kovalin::FileTable table;
  table.limit = limit;
  const kovalin::Outcome<kovalin::Counter> count = kovalin::ParseFileList(source, table);
  Parsed parsed;
  parsed.ok = count.ok();
  if (!parsed.ok) {
    parsed.error = count.error().error;
    return parsed;
  }
  const int n = kovalin::Slot(count.value());
  Require(n >= 0 && (limit == kovalin::TableLimit::None || n <= kovalin::kTableCapacity),
          "the count fits the table");
  for (int slot = 1; slot <= n; ++slot) parsed.entries.push_back(table[slot]);
  return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte chooses the table's limit and how the rest is cut into blocks.
  const kovalin::TableLimit limit =
      (data[0] & 1) != 0 ? kovalin::TableLimit::None : kovalin::TableLimit::Original;
  const std::vector<std::size_t> lengths = {1u + (data[0] >> 1 & 7), 1, 2u + (data[0] >> 4)};
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  kovalin::StringBlocks whole(text);
  const Parsed at_once = Parse(whole, limit);
  CutBlocks cut_source(text, lengths);
  const Parsed cut = Parse(cut_source, limit);
  Require(at_once.ok == cut.ok, "the blocks' cut does not change whether the list reads");
  if (!at_once.ok) {
    Require(at_once.error == cut.error, "the blocks' cut does not change the error");
    return 0;
  }
  Require(at_once.entries.size() == cut.entries.size(), "the blocks' cut keeps the count");

  const std::vector<std::string> items = kovalin::ReadItems(text);
  Require(items.size() >= at_once.entries.size(), "the look at the list sees every item");
  for (std::size_t k = 0; k < at_once.entries.size(); ++k) {
    const kovalin::TableEntry& entry = at_once.entries[k];
    Require(entry.DiskName == cut.entries[k].DiskName, "the blocks' cut keeps each name");
    Require(entry.DiskName == items[k], "the look at the list reads the same names");
    Require(!entry.DiskName.empty() && entry.DiskName.size() <= kovalin::kMaxStringLength,
            "an item is neither empty nor longer than the string limit");
    const kovalin::FileNameParts parts = kovalin::SplitFileName(entry.DiskName);
    Require(entry.BaseName == parts.base_name && entry.Extension == parts.extension,
            "the stored key is the item's split");
  }
  return 0;
}
