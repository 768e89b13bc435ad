// kvcommand's commands carried out: DIR, MD and DELTREE on the current directory, through
// the DOS services layer, with their output, questions and messages in a DOS interpreter's words.
#include "command/interpreter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>
#include <vector>

#include "command/parse.h"
#include "platform/bare_listing.h"
#include "platform/files.h"
#include "platform/tree.h"

namespace kovalin::command {
namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// Output sent to NUL.
class DiscardBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Output into a file through the DOS write service. A failed or short write marks the
// stream bad, so the command's result tells of it.
class DosFileBuffer : public std::streambuf {
 public:
  explicit DosFileBuffer(dos::Handle handle) : handle_(handle) {}
  ~DosFileBuffer() override { (void)Close(); }
  DosFileBuffer(const DosFileBuffer&) = delete;
  DosFileBuffer& operator=(const DosFileBuffer&) = delete;

  // Closes the handle; false when any write or the close failed.
  bool Close() {
    if (handle_ == dos::kNoHandle) return ok_;
    if (dos::Close(handle_) != dos::DosError::None) ok_ = false;
    handle_ = dos::kNoHandle;
    return ok_;
  }

 protected:
  int overflow(int c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* data, std::streamsize n) override {
    std::streamsize done = 0;
    while (done < n) {
      // The write service takes at most 64 KiB - 1 bytes a call.
      const auto chunk = static_cast<std::size_t>(std::min<std::streamsize>(n - done, 0xFFF0));
      const auto bytes = std::as_bytes(std::span(data + done, chunk));
      const dos::Result<std::uint16_t> written = dos::Write(handle_, bytes);
      if (!written.ok() || written.value() != chunk) {
        ok_ = false;
        return done;
      }
      done += static_cast<std::streamsize>(chunk);
    }
    return done;
  }

 private:
  dos::Handle handle_;
  bool ok_ = true;
};

// DIR's switches as the listing uses them: the layer's listing never follows a link,
// so a link to a file is no file and a link to a directory no directory.
bool Selected(dos::EntryKind kind, AttributeFilter filter) {
  const bool file = kind == dos::EntryKind::File;
  const bool directory = kind == dos::EntryKind::Directory;
  switch (filter) {
    case AttributeFilter::files_only: return file;
    case AttributeFilter::directories_only: return directory;
    case AttributeFilter::files_and_directories:
    case AttributeFilter::everything: return file || directory;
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

  // The order is the directory's own: the layer hands entries on as the file system
  // lists them, and nothing here sorts.
  const dos::Result<std::vector<dos::DirectoryEntry>> listed = dos::ListDirectory("");
  if (!listed.ok()) {
    err << "Unable to read the directory\n";
    return kFailure;
  }
  std::string listing;
  bool found = false;
  for (const dos::DirectoryEntry& entry : listed.value()) {
    if (!Selected(entry.kind, options.filter)) continue;
    if (!MatchesDosPattern(options.pattern, entry.name)) continue;
    found = dos::AppendBareLine(listing, entry.name) || found;
  }
  out << listing;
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
  // One level only, as DOS makes it.
  if (words[0].empty() || dos::MakeDirectory(words[0]) != dos::DosError::None) {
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

int RunDeltree(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
               std::istream& in) {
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
    const dos::Result<dos::TreeEntry> found = dos::ProbeTreeEntry(name);
    if (found.ok() && found.value() == dos::TreeEntry::Absent) continue;  // nothing to do
    if (!found.ok()) {
      err << "Unable to delete " << name << "\n";
      status = kFailure;
      continue;
    }
    // The tree removal is for directories. A plain file of that name is somebody's data,
    // not a tree: leave it.
    if (found.value() == dos::TreeEntry::Other) {
      err << "Not a directory, not removed - " << name << "\n";
      status = kFailure;
      continue;
    }
    if (options.ask && !UserAgrees(name, out, in)) continue;
    out << "Deleting " << name << "...\r\n";
    // Never through a link: a link, here or anywhere below, goes itself and its
    // target stays.
    if (const dos::DosError e = dos::DeleteTree(name); e != dos::DosError::None) {
      err << "Unable to delete " << name << ": DOS error " << dos::Code(e) << "\n";
      status = kFailure;
    }
  }
  return status;
}

int Execute(const InterpreterLine& line, std::ostream& out, std::ostream& err, std::istream& in) {
  if (line.name.empty()) return kSuccess;
  if (EqualsIgnoringCase(line.name, "dir")) return RunDir(line.words, out, err);
  if (EqualsIgnoringCase(line.name, "md") || EqualsIgnoringCase(line.name, "mkdir"))
    return RunMd(line.words, err);
  if (EqualsIgnoringCase(line.name, "deltree")) return RunDeltree(line.words, out, err, in);
  err << "Bad command or file name\n";
  return kFailure;
}

}  // namespace

int RunCommandLine(std::string_view text, std::ostream& out, std::ostream& err, std::istream& in) {
  const auto parsed = ParseInterpreterLine(text);
  if (const auto* problem = std::get_if<ParseError>(&parsed)) {
    err << problem->message << "\n";
    return kFailure;
  }
  const InterpreterLine& line = std::get<InterpreterLine>(parsed);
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

  // The file is made before the command runs, so a listing of "." names it too. The
  // layer creates it in one step beneath the current directory and never through a
  // link; a link, a FIFO or a device under that name is refused.
  const dos::Result<dos::Handle> opened = line.output.mode == RedirectMode::append
                                              ? dos::OpenForAppend(line.output.target)
                                              : dos::Create(line.output.target, 0);
  const bool append_to_new =
      line.output.mode == RedirectMode::append && opened.error() == dos::DosError::FileNotFound;
  const dos::Result<dos::Handle> target =
      append_to_new ? dos::Create(line.output.target, 0) : opened;
  if (!target.ok() || target.value() == dos::kNoHandle) {
    err << "File creation error\n";
    return kFailure;
  }
  DosFileBuffer buffer(target.value());
  std::ostream file(&buffer);
  int status = Execute(line, file, err, in);
  file.flush();
  if (!buffer.Close() || file.fail()) {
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
