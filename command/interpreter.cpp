#include "command/interpreter.h"

#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>
#include <streambuf>
#include <system_error>

#include "command/parse.h"

namespace kovalin::command {
namespace {

namespace fs = std::filesystem;

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// Output sent to NUL.
class DiscardBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// DIR's switches as the listing uses them: never follows a link, so a link to a file
// is no file and a link to a directory no directory.
bool Selected(fs::file_type type, AttributeFilter filter) {
  const bool file = type == fs::file_type::regular;
  const bool directory = type == fs::file_type::directory;
  switch (filter) {
    case AttributeFilter::files_only:
      return file;
    case AttributeFilter::directories_only:
      return directory;
    case AttributeFilter::files_and_directories:
    case AttributeFilter::everything:
      return file || directory;
  }
  return false;
}

int RunDir(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const auto parsed = ParseDirArguments(words);
  if (const auto* problem = std::get_if<ParseError>(&parsed)) {
    err << problem->message << "\n";
    return kFailure;
  }
  const DirOptions& options = std::get<DirOptions>(parsed);
  if (!options.bare) {
    err << "Only the bare format is available here: DIR /B\n";
    return kFailure;
  }

  // The order is the directory's own: directory_iterator hands entries on as readdir
  // delivers them, and nothing here sorts.
  std::error_code ec;
  fs::directory_iterator it(".", ec);
  if (ec) {
    err << "Unable to read the directory\n";
    return kFailure;
  }
  bool found = false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    std::error_code status_ec;
    const fs::file_status status = it->symlink_status(status_ec);
    if (status_ec) continue;  // gone since the directory was read
    if (!Selected(status.type(), options.filter)) continue;
    if (!MatchesPattern(options.pattern, name)) continue;
    // A name with a line end or Ctrl-Z in it would read back as other names.
    if (!FitsOnOneLine(name)) continue;
    out << name << "\r\n";
    found = true;
  }
  if (ec) {
    err << "Unable to read the directory\n";
    return kFailure;
  }
  if (!found) {
    err << "File not found\n";
    return kFailure;
  }
  return kSuccess;
}

int RunMd(const std::vector<std::string>& words, std::ostream& err) {
  if (words.empty()) {
    err << "Required parameter missing\n";
    return kFailure;
  }
  if (words[0].starts_with("/")) {
    err << "Invalid switch - " << words[0] << "\n";
    return kFailure;
  }
  if (words.size() > 1) {
    err << "Too many parameters - " << words[1] << "\n";
    return kFailure;
  }
  std::error_code ec;
  // create_directory, not create_directories: DOS makes one level only.
  if (words[0].empty() || !fs::create_directory(ToHostPath(words[0]), ec) || ec) {
    err << "Unable to create directory\n";
    return kFailure;
  }
  return kSuccess;
}

bool UserAgrees(std::string_view name, std::ostream& out, std::istream& in) {
  out << "Delete directory \"" << name << "\" and all its subdirectories? [yn] " << std::flush;
  std::string answer;
  if (!std::getline(in, answer)) return false;
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

int RunDeltree(const std::vector<std::string>& words, std::ostream& out, std::ostream& err, std::istream& in) {
  const auto parsed = ParseDeltreeArguments(words);
  if (const auto* problem = std::get_if<ParseError>(&parsed)) {
    err << problem->message << "\n";
    return kFailure;
  }
  const DeltreeOptions& options = std::get<DeltreeOptions>(parsed);
  int status = kSuccess;
  for (const std::string& name : options.names) {
    if (const auto problem = DeltreeNameProblem(name)) {
      err << *problem << "\n";
      status = kFailure;
      continue;
    }
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(name, ec);
    if (st.type() == fs::file_type::not_found) continue;  // nothing there: nothing to do
    if (ec) {
      err << "Unable to delete " << name << "\n";
      status = kFailure;
      continue;
    }
    // The tree removal is for directories. A plain file of that name is somebody's data,
    // not a tree: leave it.
    if (st.type() != fs::file_type::directory && st.type() != fs::file_type::symlink) {
      err << "Not a directory, not removed - " << name << "\n";
      status = kFailure;
      continue;
    }
    if (options.ask && !UserAgrees(name, out, in)) continue;
    out << "Deleting " << name << "...\r\n";
    // remove_all never follows a link: a link, here or anywhere below, goes itself and
    // its target stays.
    fs::remove_all(name, ec);
    if (ec) {
      err << "Unable to delete " << name << ": " << ec.message() << "\n";
      status = kFailure;
    }
  }
  return status;
}

int Execute(const CommandLine& line, std::ostream& out, std::ostream& err, std::istream& in) {
  if (line.name.empty()) return kSuccess;
  if (EqualsIgnoringCase(line.name, "dir")) return RunDir(line.words, out, err);
  if (EqualsIgnoringCase(line.name, "md") || EqualsIgnoringCase(line.name, "mkdir")) return RunMd(line.words, err);
  if (EqualsIgnoringCase(line.name, "deltree")) return RunDeltree(line.words, out, err, in);
  err << "Bad command or file name\n";
  return kFailure;
}

}  // namespace

int RunCommandLine(std::string_view text, std::ostream& out, std::ostream& err, std::istream& in) {
  const auto parsed = ParseCommandLine(text);
  if (const auto* problem = std::get_if<ParseError>(&parsed)) {
    err << problem->message << "\n";
    return kFailure;
  }
  const CommandLine& line = std::get<CommandLine>(parsed);
  if (line.output.mode == RedirectMode::none) {
    const int status = Execute(line, out, err, in);
    out.flush();
    return status;
  }
  if (IsNulDevice(line.output.target)) {
    DiscardBuffer discard;
    std::ostream nul(&discard);
    return Execute(line, nul, err, in);
  }

  // The file is made before the command runs, so a listing of "." names it too. A link,
  // a FIFO or a device under that name is refused: writing through it would reach
  // somewhere other than a file here, and a FIFO would hang the command.
  const fs::path target(line.output.target);
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(target, ec);
  if (st.type() != fs::file_type::not_found && st.type() != fs::file_type::regular) {
    err << "File creation error\n";
    return kFailure;
  }
  const auto mode = std::ios::binary | (line.output.mode == RedirectMode::append ? std::ios::app : std::ios::trunc);
  std::ofstream file(target, std::ios::out | mode);
  if (!file.is_open()) {
    err << "File creation error\n";
    return kFailure;
  }
  int status = Execute(line, file, err, in);
  file.flush();
  file.close();
  if (file.fail()) {
    err << "Error writing " << line.output.target << "\n";
    status = kFailure;
  }
  return status;
}

int RunInterpreter(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   std::istream& in) {
  // "/C text" as two arguments (how the program is started), or "/Ctext" run together.
  // Further arguments are joined with blanks into one command tail, as DOS would hand it
  // over: a blank inside a name needs quotes within the text.
  if (arguments.empty() || arguments[0].size() < 2 || arguments[0][0] != '/' ||
      (arguments[0][1] != 'C' && arguments[0][1] != 'c')) {
    err << "Usage: kvcommand /C command-line\n";
    return 2;
  }
  std::string text = arguments[0].substr(2);
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (!text.empty()) text += ' ';
    text += arguments[i];
  }
  // DOS hands the tail over ending in CR.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return RunCommandLine(text, out, err, in);
}

}  // namespace kovalin::command
