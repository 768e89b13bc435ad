// The list file's reader: every byte rule, the end-of-file test and the split of names,
// in one table of list-file contents and the table entries (or failure) they give.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "listing/list_reader.h"

namespace kovalin {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

struct Row {
  const char* what;
  std::string data;
  Entries entries;                         // slots 1.. in order
  std::optional<RuntimeError> error = {};  // the run's failure, if any
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

std::string Names(int n) {
  std::string data;
  for (int i = 1; i <= n; ++i) data += "F" + std::to_string(i) + ".TXT\r\n";
  return data;
}

const std::vector<Row>& Rows() {
  using std::string_literals::operator""s;
  static const std::vector<Row> rows = {
      // The split at the first dot.
      {"name and extension", "LETTER.TXT\r\n", {{"LETTER", "TXT"}}},
      {"no dot gives three blanks", "README\r\n", {{"README", "   "}}},
      {"final dot gives an empty extension", "NAME.\r\n", {{"NAME", ""}}},
      {"only the first dot splits", "ARCHIVE.TAR.GZ\r\n", {{"ARCHIVE", "TAR.GZ"}}},
      {"leading dot gives an empty base name", ".PROFILE\r\n", {{"", "PROFILE"}}},
      {"blanks around the dot are removed", "\" A . B \"\r\n", {{"A", "B"}}},
      {"several lines in order",
       "B.TXT\r\nA\r\nC.DOC\r\n",
       {{"B", "TXT"}, {"A", "   "}, {"C", "DOC"}}},
      {"last line without CR LF", "A.TXT\r\nB.TXT", {{"A", "TXT"}, {"B", "TXT"}}},

      // End of the list.
      {"empty file", "", {}},
      {"Ctrl-Z first",
       "\x1A"
       "A.TXT\r\n",
       {}},
      {"nothing after Ctrl-Z is read",
       "A.TXT\r\n\x1A"
       "B.TXT\r\n",
       {{"A", "TXT"}}},
      {"Ctrl-Z ends an item", "A.T\x1AXT\r\n", {{"A", "T"}}},
      {"Ctrl-Z ends a quoted item",
       "\"A.T\x1A"
       "XT\"\r\n",
       {{"A", "T"}}},
      {"empty line ends the list", "A.TXT\r\n\r\nB.TXT\r\n", {{"A", "TXT"}}},
      {"blank line ends the list", "A.TXT\r\n   \r\nB.TXT\r\n", {{"A", "TXT"}}},
      {"tab line ends the list", "A.TXT\r\n\t\r\nB.TXT\r\n", {{"A", "TXT"}}},
      {"empty quoted item ends the list", "A\r\n\"\"\r\nB\r\n", {{"A", "   "}}},
      {"comma with nothing after ends the list", "A,,B\r\n", {{"A", "   "}}},
      {"blanks at the very end", "A.TXT\r\n   ", {{"A", "TXT"}}, RuntimeError::InputPastEndOfFile},
      {"only blanks", "  ", {}, RuntimeError::InputPastEndOfFile},
      {"blanks before Ctrl-Z", "A\r\n  \x1A", {{"A", "   "}}, RuntimeError::InputPastEndOfFile},
      {"blank then LF is an empty item, not the end", "A\r\n \n", {{"A", "   "}}},

      // Separators.
      {"comma splits a line", "A,B.TXT\r\n", {{"A", "   "}, {"B", "TXT"}}},
      {"CR alone ends an item", "A\rB\r", {{"A", "   "}, {"B", "   "}}},
      {"LF inside is dropped", "A\nB.TXT\r\n", {{"AB", "TXT"}}},
      {"LF line ends join the lines", "A\nB\nC\r\n", {{"ABC", "   "}}},
      {"CR directly after LF is dropped", "A\n\rB\r\nC\r\n", {{"AB", "   "}, {"C", "   "}}},
      {"CR after LF and a character ends", "A\nX\rB\r\n", {{"AX", "   "}, {"B", "   "}}},
      {"NUL is dropped", "A\0B.TXT\r\n"s, {{"AB", "TXT"}}},
      {"LF starting the next line is dropped", "A\r\n\nB\r\n", {{"A", "   "}, {"B", "   "}}},

      // Trimming of unquoted items.
      {"leading blanks, tabs and LFs go", "  \t\n A.TXT\r\n", {{"A", "TXT"}}},
      {"trailing blanks go, trailing tabs stay", "A.TXT\t  \r\n", {{"A", "TXT\t"}}},
      {"inner blanks stay", "MY FILE.TXT\r\n", {{"MY FILE", "TXT"}}},

      // Quoted items.
      {"quoted item keeps commas", "\"A,B.TXT\"\r\nC\r\n", {{"A,B", "TXT"}, {"C", "   "}}},
      {"quoted item keeps CR and LF", "\"A\r\nB.T\"\r\n", {{"A\r\nB", "T"}}},
      {"blanks then comma after the quote", "\"A\"  ,B\r\n", {{"A", "   "}, {"B", "   "}}},
      {"other text after the quote starts the next item",
       "\"A\"B\r\n",
       {{"A", "   "}, {"B", "   "}}},
      {"only one separator after the quote", "\"A\",,B\r\n", {{"A", "   "}}},
      {"unclosed quote runs to the end", "\"A.TXT\r\nB", {{"A", "TXT\r\nB"}}},
      {"quote inside an unquoted item is a character", "A\"B\r\n", {{"A\"B", "   "}}},
      {"quoted item keeps its NUL", "\"A\0B\"\r\n"s, {{"A\0B"s, "   "}}},
      {"leading blanks before the quote are skipped", "   \"A\"\r\n", {{"A", "   "}}},

      // The string limit and the table's capacity.
      {"item of 32767 characters", Repeat('A', 32767) + "\r\n", {{Repeat('A', 32767), "   "}}},
      {"item of 32768 characters", Repeat('A', 32768) + "\r\n", {}, RuntimeError::OutOfStringSpace},
      {"quoted item of 32768 characters",
       "\"" + Repeat('A', 32768) + "\"",
       {},
       RuntimeError::OutOfStringSpace},
      {"trailing blanks do not count",
       Repeat('A', 32767) + "   \r\n",
       {{Repeat('A', 32767), "   "}}},
  };
  return rows;
}

// The data handed out in blocks of a fixed size, as a file is read: every rule must hold
// wherever a block ends.
class ChunkedBlocks final : public ByteBlocks {
 public:
  ChunkedBlocks(std::string_view data, std::size_t size) : data_(data), size_(size) {}
  Outcome<std::string_view> Next() override {
    const std::string_view block = data_.substr(0, size_);
    data_.remove_prefix(block.size());
    return block;
  }

 private:
  std::string_view data_;
  std::size_t size_;
};

TEST(ListReader, Table) {
  // 0: the whole data as one block.
  for (const std::size_t block : {0, 1, 2, 3, 7, 512}) {
    for (const Row& row : Rows()) {
      SCOPED_TRACE(row.what);
      SCOPED_TRACE(block == 0 ? "one block" : "blocks of " + std::to_string(block));
      static FileTable table;
      table = FileTable{};
      ChunkedBlocks chunked(row.data, block == 0 ? row.data.size() + 1 : block);
      const Outcome<Counter> count = ParseFileList(chunked, table);
      if (row.error) {
        ASSERT_FALSE(count.ok());
        EXPECT_EQ(Code(count.error().error), Code(*row.error));
      } else {
        ASSERT_TRUE(count.ok()) << Code(count.error().error);
        EXPECT_EQ(count.value(), static_cast<Counter>(row.entries.size()));
      }
      // The entries stored before a failure, or all of them; slots above stay empty.
      for (std::size_t k = 0; k < row.entries.size(); ++k) {
        EXPECT_EQ(table[k + 1].BaseName, row.entries[k].first) << "slot " << k + 1;
        EXPECT_EQ(table[k + 1].Extension, row.entries[k].second) << "slot " << k + 1;
      }
      EXPECT_TRUE(table[row.entries.size() + 1].BaseName.empty());
      EXPECT_TRUE(table[0].BaseName.empty()) << "slot 0 is never used";
    }
  }
}

// Endless hostile data, made as it is read: the reader ends with the run's failure (14 or 9)
// having asked for no more than the item (or the table) it was filling, or, for a run
// of blanks that the trim drops, holding none of them.
class EndlessBlocks final : public ByteBlocks {
 public:
  EndlessBlocks(std::string head, std::string pattern, std::size_t limit)
      : head_(std::move(head)), pattern_(std::move(pattern)), limit_(limit) {}
  Outcome<std::string_view> Next() override {
    if (handed_out >= limit_) return std::string_view();
    if (handed_out == 0 && !head_.empty()) {
      handed_out += head_.size();
      return std::string_view(head_);
    }
    block_.clear();
    while (block_.size() < 512) block_ += pattern_;
    handed_out += block_.size();
    return std::string_view(block_);
  }
  std::size_t handed_out = 0;

 private:
  std::string head_, pattern_, block_;
  std::size_t limit_;
};

TEST(ListReader, EndlessDataEndsAsTheTextSaysWithoutBeingHeld) {
  static FileTable table;
  constexpr std::size_t kHuge = std::size_t{1} << 40;  // never reached
  struct Case {
    const char* what;
    std::string head, pattern;
    RuntimeError error;
    std::size_t most_read;
  };
  const Case cases[] = {
      {"one endless name", "", "A", RuntimeError::OutOfStringSpace, 33 * 1024},
      {"an endless quoted name", "\"", "AB,\r\n", RuntimeError::OutOfStringSpace, 33 * 1024},
      {"endless names", "", "F.TXT\r\n", RuntimeError::SubscriptOutOfRange, 8 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table = FileTable{};
    EndlessBlocks endless(c.head, c.pattern, kHuge);
    const Outcome<Counter> count = ParseFileList(endless, table);
    ASSERT_FALSE(count.ok());
    EXPECT_EQ(count.error().error, c.error);
    EXPECT_LE(endless.handed_out, c.most_read);
  }
  // 8 MiB of trailing blanks behind a name of the longest length: they do not count.
  table = FileTable{};
  EndlessBlocks blanks(std::string(kMaxStringLength, 'A'), " ", std::size_t{8} << 20);
  const Outcome<Counter> count = ParseFileList(blanks, table);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(count.value(), 1);
  EXPECT_EQ(table[1].BaseName.size(), kMaxStringLength);
}

TEST(ListReader, ThousandNamesFitAndTheNextFailsAtItsStore) {
  static FileTable table;
  table = FileTable{};
  const Outcome<Counter> full = ParseFileList(Names(1000), table);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full.value(), 1000);
  EXPECT_EQ(table[1000].BaseName, "F1000");

  table = FileTable{};
  const Outcome<Counter> over = ParseFileList(Names(1001), table);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().error, RuntimeError::SubscriptOutOfRange);
  EXPECT_EQ(table[1000].BaseName, "F1000");

  // A blank tail after the 1000th name is still read as an item first.
  table = FileTable{};
  const Outcome<Counter> tail = ParseFileList(Names(1000) + "  ", table);
  ASSERT_FALSE(tail.ok());
  EXPECT_EQ(tail.error().error, RuntimeError::InputPastEndOfFile);
}

}  // namespace
}  // namespace kovalin
