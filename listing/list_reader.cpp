// The list file's reader: items read by the rules of one sequential read (quotes, commas,
// blanks, Ctrl-Z), split into base name and extension, stored in the table.
#include "listing/list_reader.h"

namespace kovalin {
namespace {

constexpr char kBlank = ' ';
constexpr char kQuote = '"';

}  // namespace

int ListReader::Peek() {
  while (position_ >= block_.size()) {
    if (ended_) return kEnd;
    Outcome<std::string_view> next = source_.Next();
    position_ = 0;
    if (!next.ok()) {
      failure_ = next.error();
      block_ = {};
      ended_ = true;
      return kEnd;
    }
    block_ = next.value();
    if (block_.empty()) ended_ = true;
    if (const std::size_t z = block_.find(kCtrlZ); z != std::string_view::npos) {
      block_ = block_.substr(0, z);
      ended_ = true;
    }
  }
  return static_cast<unsigned char>(block_[position_]);
}

Outcome<bool> ListReader::AtEnd() {
  const bool at_end = Peek() == kEnd;
  if (failure_) return *failure_;
  return at_end;
}

Outcome<std::string> ListReader::ReadItem() {
  while (Peek() == kBlank) Skip();
  if (failure_) return *failure_;
  // Only blanks were left where an item was expected.
  if (Peek() == kEnd) return Fail(RuntimeError::InputPastEndOfFile);
  if (Peek() == kQuote) return ReadQuoted();
  return ReadUnquoted();
}

Outcome<std::string> ListReader::ReadQuoted() {
  Skip();  // the opening quote
  // CR, LF and commas inside the quotes belong to the item, up to the closing quote or
  // the end of the data.
  std::string item;
  int c = Peek();
  for (; c != kEnd && c != kQuote; c = Peek()) {
    if (item.size() == kMaxStringLength) return Fail(RuntimeError::OutOfStringSpace);
    item.push_back(static_cast<char>(c));
    Skip();
  }
  if (failure_) return *failure_;
  if (c == kQuote) {
    Skip();
    while (Peek() == kBlank) Skip();
    // One separator after the quotes is consumed; any other character begins the next
    // item.
    if (Peek() == ',') {
      Skip();
    } else if (Peek() == '\r') {
      Skip();
      if (Peek() == '\n') Skip();
    }
    if (failure_) return *failure_;
  }
  return item;
}

// Leading blanks and tabs (LFs are dropped anyway) and trailing blanks are no part of
// the item. Trailing blanks are only counted until a character follows them, so that a
// run of them costs no memory and only what stays counts against the limit.
Outcome<std::string> ListReader::ReadUnquoted() {
  std::string item;
  std::size_t blanks_after = 0;
  bool after_line_feed = false;
  for (int c = Peek(); c != kEnd; c = Peek()) {
    Skip();
    if (c == ',') break;
    if (c == '\r') {
      // A CR right behind an LF is dropped with it instead of ending the item: the
      // reader's way with LF CR line ends.
      if (after_line_feed) {
        after_line_feed = false;
        continue;
      }
      if (Peek() == '\n') Skip();
      break;
    }
    after_line_feed = c == '\n';
    if (c == '\n' || c == '\0') continue;
    if (item.empty() && (c == kBlank || c == '\t')) continue;
    if (c == kBlank) {
      ++blanks_after;
      continue;
    }
    if (item.size() + blanks_after + 1 > kMaxStringLength)
      return Fail(RuntimeError::OutOfStringSpace);
    item.append(blanks_after, kBlank);
    blanks_after = 0;
    item.push_back(static_cast<char>(c));
  }
  if (failure_) return *failure_;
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
  table[slot].Extension = std::move(parts.extension);
  table[slot].BaseName = std::move(parts.base_name);
  table[slot].DiskName = std::string(item);
}

std::vector<std::string> ReadItems(std::string_view data) {
  std::vector<std::string> items;
  StringBlocks source(data);
  ListReader reader(source);
  for (;;) {
    const Outcome<bool> at_end = reader.AtEnd();
    if (!at_end.ok() || at_end.value()) break;
    Outcome<std::string> item = reader.ReadItem();
    if (!item.ok()) break;
    if (!TrimBlanks(item.value()).empty()) items.push_back(item.value());
  }
  return items;
}

Outcome<Counter> ParseFileList(ByteBlocks& source, FileTable& table) {
  ListReader reader(source);
  Counter count = 0;
  for (;;) {
    const Outcome<bool> at_end = reader.AtEnd();
    KOVALIN_TRY(at_end);
    if (at_end.value()) break;
    Outcome<std::string> item = reader.ReadItem();
    KOVALIN_TRY(item);
    // An empty item (an empty line) ends the list; nothing after it is read.
    if (TrimBlanks(item.value()).empty()) break;
    count += 1;
    const int slot = Slot(count);
    // The original's table has no slot beyond 1000: the store into slot 1001 is what
    // fails. The table of kovalin's own options grows instead.
    if (!MakeRoom(table, slot)) return Fail(RuntimeError::SubscriptOutOfRange);
    StoreItem(table, slot, item.value());
  }
  return count;
}

Outcome<Counter> ParseFileList(std::string_view data, FileTable& table) {
  StringBlocks source(data);
  return ParseFileList(source, table);
}

}  // namespace kovalin
