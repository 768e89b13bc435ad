#pragma once
// The list file's sequential reader: the rules by which one read of file number 1
// delivers an item, the end-of-file test, and the split of an item into base name and
// extension. Everything here works on bytes handed to it block by block and makes no
// host call itself.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "core/file_table.h"

namespace kovalin {

// The longest string the string space can hold.
inline constexpr std::size_t kMaxStringLength = 32767;

inline constexpr char kCtrlZ = '\x1A';

// Where the reader's bytes come from: one block after another (each valid until the
// next is asked for), an empty one at the end, or the failure that ends the run.
class ByteBlocks {
 public:
  virtual ~ByteBlocks() = default;
  virtual Outcome<std::string_view> Next() = 0;
};

// The bytes of one string, as a single block.
class StringBlocks final : public ByteBlocks {
 public:
  explicit StringBlocks(std::string_view data) : data_(data) {}
  Outcome<std::string_view> Next() override { return std::exchange(data_, std::string_view()); }

 private:
  std::string_view data_;
};

// Reads item by item as the blocks come: it never holds more than the item it reads,
// and an item fails as soon as it is known to be too long.
class ListReader {
 public:
  // Nothing after a Ctrl-Z is ever delivered, so the data ends at the first one and no
  // block after it is asked for.
  explicit ListReader(ByteBlocks& source) : source_(source) {}

  // The end-of-file test: no byte left, or the next byte is Ctrl-Z. Consumes nothing;
  // fails only where the source fails.
  Outcome<bool> AtEnd();

  // One read: 62 "Input past end of file" when only blanks are left, 14 "Out of string
  // space" for an item longer than the string limit.
  Outcome<std::string> ReadItem();

 private:
  static constexpr int kEnd = -1;
  int Peek();  // the next byte (0 to 255), or kEnd at the end or when the source failed
  void Skip() { ++position_; }
  Outcome<std::string> ReadQuoted();
  Outcome<std::string> ReadUnquoted();

  ByteBlocks& source_;
  std::string_view block_;
  std::size_t position_ = 0;
  bool ended_ = false;
  std::optional<Failure> failure_;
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
// returns the count. An empty item ends the list; in the original's table a 1001st
// name fails with 9 "Subscript out of range" at the point where it would be stored.
Outcome<Counter> ParseFileList(ByteBlocks& source, FileTable& table);
Outcome<Counter> ParseFileList(std::string_view data, FileTable& table);

}  // namespace kovalin
