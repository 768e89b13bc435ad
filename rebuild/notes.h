#pragma once
// What the rebuild has to tell the user beyond the counters: one line each on stderr,
// written when the display is done, so that no line lands among the counters.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kovalin::dos {
class Console;
}

namespace kovalin::rebuild {

class Notes {
 public:
  void Add(std::string line) { lines_.push_back(std::move(line)); }
  bool empty() const { return lines_.empty(); }
  // Writes every line as "kovalin: LINE" to stderr. The console steps aside as for a
  // child program, so it takes the cursor up again where the lines ended.
  void Flush(dos::Console& console);
  // The lines, taken away unwritten: a refusal hands them to the failure report.
  std::vector<std::string> Take() { return std::exchange(lines_, {}); }

 private:
  std::vector<std::string> lines_;
};

// A line of text for a terminal `width` columns wide: broken at blanks so that no row
// reaches the last column (a character there wraps on its own), the rows after the
// first indented by two blanks; a word longer than a row stands alone. Width 0: as is.
std::string WrapToWidth(const std::string& line, int width);

// A warning about the volume rather than a file: written once per run, however many
// directories the run orders, wrapped to the terminal when standard error is one.
void WarnOnce(dos::Console& console, const std::string& line);

// A refusal's sentence with the directory it refused in front, "FOLDER: SENTENCE", or
// the sentence alone where the run names no directory (the run with no options). Every
// refusal that names its directory is formed here.
std::string InFolder(std::string_view folder, std::string_view sentence);

// How many lines all notes have written so far: a walk over many directories tells by
// it which directory had something to say.
std::size_t NotesWritten();

}  // namespace kovalin::rebuild
