// The console on the host: a terminal driven by escape sequences with a cursor model of
// the layer's own, or a redirected stream with CR LF lines, and the keyboard read raw.
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/terminal_report.h"

namespace kovalin::dos {

namespace {

using Clock = std::chrono::steady_clock;

// How long a terminal may take to answer the cursor request before the console falls
// back to the last row (answer_wait_, from 200 ms); one seen to answer later gets up to
// the longest.
constexpr std::chrono::milliseconds kLongestAnswerWait{1000};
// The key prompt's pause before pending keys are thrown away.
constexpr std::chrono::milliseconds kKeyPause{300};
// The rest of a key that sends several bytes (an arrow key) arrives within this.
constexpr std::chrono::milliseconds kKeyTail{30};

constexpr ScreenSize kDefaultSize{};

// Non-canonical, no echo, for the life of the object; the terminal's own settings are
// put back on every path.
class RawInput {
 public:
  RawInput(int fd, cc_t minimum) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = minimum;
    raw.c_cc[VTIME] = 0;
    active_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  ~RawInput() {
    if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  RawInput(const RawInput&) = delete;
  RawInput& operator=(const RawInput&) = delete;

  bool active() const { return active_; }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Waits until `fd` has input or the deadline passes.
bool WaitForInput(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) return false;
    pollfd request{fd, POLLIN, 0};
    const int ready = ::poll(&request, 1, static_cast<int>(left.count()));
    if (ready > 0) return (request.revents & POLLIN) != 0;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Only the terminal's foreground job may change its modes and read it; a job in the
// background would be stopped by the attempt.
bool InForeground(int terminal) { return ::tcgetpgrp(terminal) == ::getpgrp(); }

struct CursorAnswer {
  std::optional<CursorPosition> position;
  int reports = 0;  // complete reports read, late answers to earlier requests among them
  bool asked = false;
};

// `late` answers to earlier requests may still come: the request's own answer is the
// one after them.
CursorAnswer QueryCursor(int terminal, std::chrono::milliseconds wait, int late) {
  CursorAnswer result;
  if (!InForeground(terminal)) return result;
  const RawInput raw(terminal, 0);
  if (!raw.active()) return result;
  WriteAll(terminal, "\x1b[6n");
  result.asked = true;
  const Clock::time_point deadline = Clock::now() + wait;
  std::string answer;
  while (WaitForInput(terminal, deadline)) {
    char chunk[64];
    const ssize_t got = ::read(terminal, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(got));
    result.reports = CountCursorReports(answer);
    if (result.reports > late) {
      result.position = ParseCursorReport(answer);
      return result;
    }
    if (answer.size() > 4096) break;  // a flood of typed keys, no answer in it
  }
  return result;
}

ScreenSize QuerySize(int fd) {
  winsize window{};
  if (::ioctl(fd, TIOCGWINSZ, &window) != 0 || window.ws_row == 0 || window.ws_col == 0) {
    return kDefaultSize;
  }
  return ScreenSize{window.ws_row, window.ws_col};
}

std::string CursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

// The terminal without echo while an answer is due, so that a late one is not shown.
struct QuietTerminal {
  QuietTerminal(int fd) : raw(fd, 0) {}
  RawInput raw;
};

bool IsRedirected(Stream stream) {
  const int fd = stream == Stream::Input    ? STDIN_FILENO
                 : stream == Stream::Output ? STDOUT_FILENO
                                            : STDERR_FILENO;
  return ::isatty(fd) == 0;
}

Console::Console() {
  if (IsRedirected(Stream::Output)) {
    mode_ = OutputMode::Redirected;
    cursor_ = CursorPosition{size_.rows, 1};
    return;
  }
  mode_ = OutputMode::Screen;
  // The answer to a cursor request arrives on the terminal's input side; standard
  // output may be open for writing only, so open the terminal itself.
  if (const char* name = ::ttyname(STDOUT_FILENO)) {
    terminal_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    own_terminal_ = terminal_ >= 0;
  }
  if (terminal_ < 0) terminal_ = STDOUT_FILENO;
  size_ = QuerySize(STDOUT_FILENO);
  AskCursor();
  TakeIntoWindow();
  Flush();
}

Console::~Console() {
  DropLateAnswers(kLongestAnswerWait);
  if (mode_ == OutputMode::Screen) {
    // The scroll region is reset within every scroll; only the cursor's visibility is
    // left to put back.
    Emit("\x1b[?25h");
  }
  Flush();
  if (own_terminal_) ::close(terminal_);
}

int Console::WindowBottom() const { return size_.rows >= 2 ? size_.rows - 1 : size_.rows; }

void Console::Emit(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

void Console::EmitCursorPosition() { Emit(CursorTo(cursor_.row, cursor_.column)); }

void Console::Flush() { std::fflush(stdout); }

void Console::ScrollWindow() {
  const int bottom = WindowBottom();
  if (bottom == size_.rows) {
    // A screen of one row has no reserved row: the whole screen scrolls.
    Emit(CursorTo(bottom, 1));
    Emit("\r\n");
  } else {
    // Setting and resetting the region both home the cursor, so every position is
    // given explicitly.
    Emit("\x1b[1;" + std::to_string(bottom) + "r");
    Emit(CursorTo(bottom, 1));
    Emit("\n");
    Emit("\x1b[r");
  }
  cursor_ = CursorPosition{bottom, 1};
  EmitCursorPosition();
}

void Console::NewLine() {
  if (cursor_.row < WindowBottom()) {
    Emit("\r\n");
    cursor_ = CursorPosition{cursor_.row + 1, 1};
  } else {
    // On the window's bottom row, and also on the reserved last row after a Locate
    // there: the window scrolls and the last row keeps what it shows.
    ScrollWindow();
  }
}

void Console::AskCursor() {
  DropLateAnswers(std::chrono::milliseconds(0));
  const CursorAnswer answer =
      silent_ ? CursorAnswer{} : QueryCursor(terminal_, answer_wait_, late_answers_);
  late_answers_ = std::max(0, late_answers_ - answer.reports);
  if (answer.asked && !answer.position) {
    ++late_answers_;
    asked_at_ = Clock::now();
    if (!quiet_) quiet_ = std::make_unique<QuietTerminal>(terminal_);
  }
  if (late_answers_ == 0) quiet_.reset();
  cursor_answered_ = answer.position.has_value();
  CursorPosition position = answer.position.value_or(CursorPosition{size_.rows, 1});
  // A terminal larger than the size it reported still keeps the model on the screen.
  if (position.row > size_.rows) position.row = size_.rows;
  if (position.column > size_.columns) position.column = size_.columns;
  cursor_ = position;
}

void Console::DropLateAnswers(std::chrono::milliseconds wait) {
  if (late_answers_ == 0) return;
  if (!InForeground(terminal_)) return;
  const Clock::time_point deadline = Clock::now() + wait;
  std::string bytes;
  while (late_answers_ > CountCursorReports(bytes) && WaitForInput(terminal_, deadline)) {
    char chunk[64];
    const ssize_t got = ::read(terminal_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
    if (bytes.size() > 4096) break;
  }
  const int dropped = CountCursorReports(bytes);
  if (bytes.empty() && wait.count() > 0) {
    // Nothing came in all that time: the terminal does not answer, and is not asked again.
    silent_ = true;
    late_answers_ = 0;
  }
  if (dropped > 0) {
    // The terminal takes this long: the next request waits for it.
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked_at_);
    answer_wait_ = std::min(kLongestAnswerWait, std::max(answer_wait_, 2 * took));
  }
  late_answers_ = std::max(0, late_answers_ - dropped);
  if (late_answers_ == 0) quiet_.reset();
}

void Console::TakeIntoWindow() {
  if (size_.rows < 2 || cursor_.row < size_.rows) return;
  // The last row is outside the text window. A newline there scrolls the whole
  // screen, which keeps every row's text; text left of the cursor then stands on the
  // row above the last, so one more newline clears that row for our output. A
  // terminal that did not answer may have text anywhere on that row.
  EmitCursorPosition();
  Emit("\r\n");
  if (cursor_.column > 1 || !cursor_answered_) Emit("\n");
  cursor_ = CursorPosition{WindowBottom(), 1};
  EmitCursorPosition();
}

void Console::Print(std::string_view text) {
  if (mode_ == OutputMode::Redirected) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
      if (c == '\n') {
        out += "\r\n";
      } else {
        out += c;
      }
    }
    Emit(out);
    Flush();
    return;
  }
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      NewLine();
    } else if (c == '\r') {
      Emit("\r");
      cursor_.column = 1;
    } else if (c == '\a') {
      Emit("\a");
    } else if (byte < 0x20 || byte == 0x7f) {
      // Any other control byte could start an escape sequence of its own and move
      // the terminal's cursor away from the model.
      Emit("?");
      if (cursor_.column < size_.columns) {
        ++cursor_.column;
      } else {
        NewLine();
      }
    } else if (byte >= 0x80 && byte < 0xc0) {
      Emit(std::string_view(&c, 1));  // a UTF-8 continuation byte takes no column
    } else {
      Emit(std::string_view(&c, 1));
      if (cursor_.column < size_.columns) {
        ++cursor_.column;
      } else {
        // A DOS console wraps as soon as the last column is written; a terminal waits
        // for the next character. Wrapping here keeps the two in step.
        NewLine();
      }
    }
  }
  Flush();
}

bool Console::Locate(CursorPosition position) {
  if (mode_ == OutputMode::Redirected) return true;
  if (position.row < 1 || position.row > size_.rows || position.column < 1 ||
      position.column > size_.columns) {
    return false;
  }
  cursor_ = position;
  EmitCursorPosition();
  Flush();
  return true;
}

namespace {

bool WriteAll(std::FILE* stream, std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written;
}

}  // namespace

HostRefusal WriteStandardOutput(std::string_view text) {
  errno = 0;
  if (WriteAll(stdout, text)) return {};
  const int cause = errno != 0 ? errno : EIO;
  std::clearerr(stdout);
  return {DosError::WriteFault, std::strerror(cause)};
}

bool WriteStandardError(std::string_view text) { return WriteAll(stderr, text); }

LostOutput CheckStandardStreams() {
  LostOutput lost;
  lost.output = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  lost.errors = std::fflush(stderr) != 0 || std::ferror(stderr) != 0;
  std::clearerr(stdout);
  std::clearerr(stderr);
  return lost;
}

void Console::WriteError(std::string_view text) {
  const TerminalHandedOver handed_over(*this);
  std::fflush(stdout);
  (void)WriteStandardError(text);
}

void Console::SuspendForChild() {
  // The terminal goes back to the user's modes: an answer still due would be echoed.
  DropLateAnswers(kLongestAnswerWait);
  if (mode_ == OutputMode::Screen) {
    EmitCursorPosition();
    Emit("\x1b[?25h");
  }
  Flush();
  std::fflush(stderr);
}

void Console::ResumeAfterChild() {
  if (mode_ == OutputMode::Redirected) return;
  AskCursor();
  TakeIntoWindow();
  Flush();
}

void Console::WaitForKey() {
  Flush();
  std::this_thread::sleep_for(kKeyPause);
  if (::isatty(STDIN_FILENO) == 0) {
    char key = 0;
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    return;
  }
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  const RawInput raw(STDIN_FILENO, 1);
  char key = 0;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  // One key, even one that sends several bytes: its tail must not reach the shell.
  if (WaitForInput(STDIN_FILENO, Clock::now() + kKeyTail)) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace kovalin::dos
