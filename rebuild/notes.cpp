// The notes on stderr: each written once, wrapped to the console's width, and all of them
// after the display is done.
#include "rebuild/notes.h"

#include <set>
#include <string>

#include "platform/console.h"

namespace kovalin::rebuild {
namespace {
// Counts messages, not the rows they wrap into.
std::size_t written = 0;

// The width to wrap standard error's lines to: the terminal's, or none into a file.
int ErrorWidth(const dos::Console& console) {
  return dos::IsRedirected(dos::Stream::Error) ? 0 : console.size().columns;
}
}  // namespace

std::string WrapToWidth(const std::string& line, int width) {
  constexpr std::string_view kIndent = "  ";
  // A width of 80 leaves 79 columns; widths of 1 or less leave none, and the line is returned
  // unwrapped.
  const std::size_t room = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
  if (room == 0 || line.size() <= room) return line;
  std::string out;
  std::size_t row = 0;  // characters on the row being filled
  std::size_t k = 0;
  while (k < line.size()) {
    const std::size_t blank = line.find(' ', k);
    const std::size_t end = blank == std::string::npos ? line.size() : blank;
    const std::string_view word(line.data() + k, end - k);
    // The 1 is the blank before the word: with room 79 and 70 filled, a word of 8 still fits and
    // one of 9 starts a new row.
    if (row > 0 && row + 1 + word.size() > room) {
      out += "\n";
      out += kIndent;
      row = kIndent.size();
    } else if (row > 0) {
      out += ' ';
      ++row;
    }
    out += word;
    row += word.size();
    k = end == line.size() ? end : end + 1;
  }
  return out;
}

void WarnOnce(dos::Console& console, const std::string& line) {
  static std::set<std::string> said;
  // The set lasts as long as the process and holds the unwrapped text, so a repeat is neither
  // written nor counted.
  if (!said.insert(line).second) return;
  console.WriteError(WrapToWidth("kovalin: " + line, ErrorWidth(console)) + "\n");
  ++written;
}

std::size_t NotesWritten() { return written; }

std::string InFolder(std::string_view folder, std::string_view sentence) {
  if (folder.empty()) return std::string(sentence);
  return std::string(folder) + ": " + std::string(sentence);
}

void Notes::Flush(dos::Console& console) {
  if (lines_.empty()) return;
  std::string text;
  const int width = ErrorWidth(console);
  for (const std::string& line : lines_) text += WrapToWidth("kovalin: " + line, width) + "\n";
  console.WriteError(text);
  // The count must be taken before clear empties the list.
  written += lines_.size();
  lines_.clear();
}

}  // namespace kovalin::rebuild
