#include "listing/list_reader.h"

namespace kovalin {
namespace {

constexpr char kBlank = ' ';
constexpr char kQuote = '"';

}  // namespace

ListReader::ListReader(std::string_view data) : data_(data.substr(0, data.find(kCtrlZ))) {}

Outcome<std::string> ListReader::ReadItem() {
  while (position_ < data_.size() && data_[position_] == kBlank) ++position_;
  // Only blanks were left where an item was expected.
  if (position_ >= data_.size()) return Fail(RuntimeError::InputPastEndOfFile);
  if (data_[position_] == kQuote) return ReadQuoted();
  return ReadUnquoted();
}

Outcome<std::string> ListReader::ReadQuoted() {
  ++position_;  // the opening quote
  const std::size_t close = data_.find(kQuote, position_);
  const std::size_t end = close == std::string_view::npos ? data_.size() : close;
  // CR, LF and commas inside the quotes belong to the item.
  std::string item(data_.substr(position_, end - position_));
  position_ = end;
  if (close != std::string_view::npos) {
    ++position_;  // the closing quote
    while (position_ < data_.size() && data_[position_] == kBlank) ++position_;
    // One separator after the quotes is consumed; any other character begins the next
    // item.
    if (position_ < data_.size() && data_[position_] == ',') {
      ++position_;
    } else if (position_ < data_.size() && data_[position_] == '\r') {
      ++position_;
      if (position_ < data_.size() && data_[position_] == '\n') ++position_;
    }
  }
  if (item.size() > kMaxStringLength) return Fail(RuntimeError::OutOfStringSpace);
  return item;
}

Outcome<std::string> ListReader::ReadUnquoted() {
  std::string item;
  bool after_line_feed = false;
  while (position_ < data_.size()) {
    const char c = data_[position_++];
    if (c == ',') break;
    if (c == '\r') {
      // A CR right behind an LF is dropped with it instead of ending the item: the
      // reader's way with LF CR line ends.
      if (after_line_feed) {
        after_line_feed = false;
        continue;
      }
      if (position_ < data_.size() && data_[position_] == '\n') ++position_;
      break;
    }
    after_line_feed = c == '\n';
    if (c == '\n' || c == '\0') continue;
    item.push_back(c);
  }
  const std::size_t first = item.find_first_not_of(" \t\n");
  if (first == std::string::npos) return std::string();
  const std::size_t last = item.find_last_not_of(kBlank);
  item = item.substr(first, last + 1 - first);
  if (item.size() > kMaxStringLength) return Fail(RuntimeError::OutOfStringSpace);
  return item;
}

std::string TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return std::string();
  const std::size_t last = text.find_last_not_of(kBlank);
  return std::string(text.substr(first, last + 1 - first));
}

FileNameParts SplitFileName(std::string_view item) {
  const std::size_t dot = item.find('.');
  if (dot == std::string_view::npos) return {TrimBlanks(item), "   "};
  return {TrimBlanks(item.substr(0, dot)), TrimBlanks(item.substr(dot + 1))};
}

void StoreItem(FileTable& table, int slot, std::string_view item) {
  FileNameParts parts = SplitFileName(item);
  table.Extension[slot] = std::move(parts.extension);
  table.BaseName[slot] = std::move(parts.base_name);
  table.DiskName[slot] = std::string(item);
}

std::vector<std::string> ReadItems(std::string_view data) {
  std::vector<std::string> items;
  ListReader reader(data);
  while (!reader.AtEnd()) {
    Outcome<std::string> item = reader.ReadItem();
    if (!item.ok()) break;
    if (!TrimBlanks(item.value()).empty()) items.push_back(item.value());
  }
  return items;
}

Outcome<Counter> ParseFileList(std::string_view data, FileTable& table) {
  ListReader reader(data);
  Counter count = 0;
  while (!reader.AtEnd()) {
    Outcome<std::string> item = reader.ReadItem();
    if (!item.ok()) return item.failure();
    // An empty item (an empty line) ends the list; nothing after it is read.
    if (TrimBlanks(item.value()).empty()) break;
    count += 1;
    const int slot = Slot(count);
    // The table has no slot beyond 1000: the store into slot 1001 is what fails.
    if (slot > kTableCapacity) return Fail(RuntimeError::SubscriptOutOfRange);
    StoreItem(table, slot, item.value());
  }
  return count;
}

}  // namespace kovalin
