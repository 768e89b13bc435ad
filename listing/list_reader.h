#pragma once
// The list file's sequential reader: the rules by which one read of file number 1
// delivers an item, the end-of-file test, and the split of an item into base name and
// extension. Everything here works on bytes already in memory, so it is pure.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/file_table.h"

namespace kovalin {

// The longest string the string space can hold.
inline constexpr std::size_t kMaxStringLength = 32767;

inline constexpr char kCtrlZ = '\x1A';

class ListReader {
 public:
  // Nothing after a Ctrl-Z is ever delivered, so the data ends at the first one.
  explicit ListReader(std::string_view data);

  // The end-of-file test: no byte left, or the next byte is Ctrl-Z. Consumes nothing.
  bool AtEnd() const { return position_ >= data_.size(); }

  // One read: 62 "Input past end of file" when only blanks are left, 14 "Out of string
  // space" for an item longer than the string limit.
  Outcome<std::string> ReadItem();

 private:
  Outcome<std::string> ReadQuoted();
  Outcome<std::string> ReadUnquoted();

  std::string_view data_;
  std::size_t position_ = 0;
};

// Blanks (20h only) removed at both ends.
std::string TrimBlanks(std::string_view text);

struct FileNameParts {
  std::string base_name;
  std::string extension;
};

// Splits at the first dot, both parts trimmed of blanks; "   " (three blanks) as the
// extension when there is no dot, "" when the dot is last.
FileNameParts SplitFileName(std::string_view item);

// Stores one item in a slot: its base name and extension as the split gives them, and
// the item itself as the file's name on disk (DIR writes each name as one item).
void StoreItem(FileTable& table, int slot, std::string_view item);

// Every item of a list file's text that is not empty, read by the reader's own rules
// until the data ends or an item cannot be read: for a look at an earlier run's list
// file, where an empty line does not end the names.
std::vector<std::string> ReadItems(std::string_view data);

// The loop of ReadFileList over the list file's bytes: fills slots 1.. of the table and
// returns the count. An empty item ends the list; a 1001st name fails with 9
// "Subscript out of range" at the point where it would be stored.
Outcome<Counter> ParseFileList(std::string_view data, FileTable& table);

}  // namespace kovalin
