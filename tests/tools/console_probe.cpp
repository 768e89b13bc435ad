// Drives the console from its arguments so that tests can watch a real terminal.
//
//   console_probe [--report FILE] OP...
//
// Operations, run in order:
//   print TEXT     Print TEXT; "\n", "\r", "\t", "\a", "\e" and "\\" in it are escapes
//   locate R C     Locate(R, C); reports "locate R C ok" or "locate R C refused"
//   counter I N    the progress counter: Locate(row - 1, 15), then " I / N " and a newline
//   run TEXT       RunCommand(TEXT); reports "run ok" or "run failure CODE"
//   report         reports "mode screen|redirected", "size ROWS COLUMNS", "cursor ROW COLUMN"
//   breakoff       Ctrl-C and Ctrl-Break off from here to the end
//   key            WaitForKey; reports "key"
// Reports go to FILE (appended), else to stderr, so that the screen shows only what
// the console printed.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "listing/listing.h"
#include "platform/console.h"
#include "platform/process.h"

namespace {

std::FILE* g_report = stderr;

void Report(const std::string& line) {
  std::fprintf(g_report, "%s\n", line.c_str());
  std::fflush(g_report);
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'a': out += '\a'; break;
      case 't': out += '\t'; break;
      case 'e': out += '\x1b'; break;
      default: out += text[i]; break;
    }
  }
  return out;
}

// The counter's number format: a sign place (blank), the digits, a blank.
std::string Number(long value) {
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value) + " ";
}

int Usage(const char* what) {
  std::fprintf(stderr, "console_probe: %s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int at = 1;
  if (argc > 2 && std::string_view(argv[1]) == "--report") {
    g_report = std::fopen(argv[2], "a");
    if (g_report == nullptr) return Usage("cannot open the report file");
    at = 3;
  }
  std::optional<kovalin::dos::BreakCheckingOff> break_off;
  kovalin::dos::Console console;
  using kovalin::dos::CursorPosition;

  while (at < argc) {
    const std::string_view op = argv[at++];
    const auto need = [&](int count) { return at + count <= argc; };
    if (op == "print" && need(1)) {
      console.Print(Unescape(argv[at++]));
    } else if (op == "locate" && need(2)) {
      const int row = std::atoi(argv[at]);
      const int column = std::atoi(argv[at + 1]);
      at += 2;
      const bool ok = console.Locate(CursorPosition{row, column});
      Report("locate " + std::to_string(row) + " " + std::to_string(column) +
             (ok ? " ok" : " refused"));
    } else if (op == "counter" && need(2)) {
      const long i = std::atol(argv[at]);
      const long n = std::atol(argv[at + 1]);
      at += 2;
      if (!console.Locate(CursorPosition{console.cursor().row - 1, 15})) Report("counter refused");
      console.Print(Number(i) + "/" + Number(n) + "\n");
    } else if (op == "run" && need(1)) {
      const kovalin::Status status = kovalin::RunCommand(console, argv[at++]);
      Report(status.ok() ? "run ok"
                         : "run failure " + std::to_string(kovalin::Code(status.error().error)));
    } else if (op == "report") {
      Report(console.mode() == kovalin::dos::OutputMode::Screen ? "mode screen"
                                                                : "mode redirected");
      Report("size " + std::to_string(console.size().rows) + " " +
             std::to_string(console.size().columns));
      Report("cursor " + std::to_string(console.cursor().row) + " " +
             std::to_string(console.cursor().column));
    } else if (op == "breakoff") {
      break_off.emplace();
    } else if (op == "key") {
      console.WaitForKey();
      Report("key");
    } else {
      return Usage("unknown or incomplete operation");
    }
  }
  return 0;
}
