#pragma once
// The console: text at the cursor, the cursor, the screen size, the keyboard.
//
// On a terminal the layer keeps its own model of the cursor (asked of the terminal at
// start and after each command) and writes escape sequences. The text window is every
// row but the last: a newline on the window's bottom row scrolls the window up by one
// row and leaves the last row alone. When standard output is redirected, every
// character goes to standard output instead, a newline as CR LF, and the cursor does
// not move.
#include <chrono>
#include <memory>
#include <string_view>

#include "platform/host_refusal.h"

namespace kovalin::dos {

enum class Stream { Input, Output, Error };
bool IsRedirected(Stream stream);

// Text straight to standard output or standard error (40h on handles 1 and 2), for
// output that does not go through the screen model: --help, --list, notes. Standard
// output's refusal comes in the host's words (a full disk, a closed pipe); standard
// error's is only false.
HostRefusal WriteStandardOutput(std::string_view text);
bool WriteStandardError(std::string_view text);
// Whether anything written to standard output or standard error since the start was
// lost (a reader that went away, a full disk); the error state is then cleared, so
// that one more line may still get through.
struct LostOutput {
  bool output = false;
  bool errors = false;
};
LostOutput CheckStandardStreams();

struct ScreenSize {
  int rows = 25;
  int columns = 80;
};

// 1-based, as DOS BASIC counts them.
struct CursorPosition {
  int row = 1;
  int column = 1;
};

enum class OutputMode { Screen, Redirected };

class Console {
 public:
  // Takes the screen size and the cursor from the terminal; 25 x 80 when it tells
  // nothing, and the last row when the cursor cannot be asked for.
  Console();
  ~Console();  // puts the terminal state back (scroll region, modes)
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  OutputMode mode() const { return mode_; }
  ScreenSize size() const { return size_; }
  CursorPosition cursor() const { return cursor_; }

  // Text at the cursor; '\n' is a newline (CR LF when redirected).
  void Print(std::string_view text);
  // Cursor positioning (BASIC LOCATE). On a terminal a position off the screen is
  // refused and returns false; when redirected it does nothing and returns true.
  bool Locate(CursorPosition position);

  // Lines for standard error, written while the terminal is handed over (see
  // TerminalHandedOver), so that they land where the screen model expects nothing.
  void WriteError(std::string_view text);

  // The key prompt's wait: a short pause, pending keys discarded, then one key read
  // without echo.
  void WaitForKey();

 private:
  friend class TerminalHandedOver;
  void SuspendForChild();
  void ResumeAfterChild();

  int WindowBottom() const;
  void Emit(std::string_view bytes);
  void EmitCursorPosition();
  void Flush();
  void NewLine();
  void ScrollWindow();
  void AskCursor();
  void DropLateAnswers(std::chrono::milliseconds wait);
  void TakeIntoWindow();

  OutputMode mode_ = OutputMode::Screen;
  ScreenSize size_{};
  CursorPosition cursor_{};
  int terminal_ = -1;             // the terminal behind standard output, for its answers
  bool own_terminal_ = false;     // opened here, closed by the destructor
  bool cursor_answered_ = false;  // the terminal told where its cursor is
  // A slow terminal answers after the request's time: each late answer is read and
  // dropped, never echoed into the output nor left for the shell, and the wait for
  // the next grows to what the terminal took.
  int late_answers_ = 0;
  std::chrono::steady_clock::time_point asked_at_{};
  std::chrono::milliseconds answer_wait_{200};
  std::unique_ptr<struct QuietTerminal> quiet_;  // no echo while an answer is due
  bool silent_ = false;                          // it never answers: not asked again
};

// Hands the terminal over for as long as it lives: to a child program, or to writes
// that go around the console. Before, the terminal is left as the user had it; after,
// the cursor is asked for again, and on the screen's last row the console first moves
// to a new line, so that printing goes on in the text window.
class TerminalHandedOver {
 public:
  explicit TerminalHandedOver(Console& console) : console_(console) { console_.SuspendForChild(); }
  ~TerminalHandedOver() { console_.ResumeAfterChild(); }
  TerminalHandedOver(const TerminalHandedOver&) = delete;
  TerminalHandedOver& operator=(const TerminalHandedOver&) = delete;

 private:
  Console& console_;
};

}  // namespace kovalin::dos
