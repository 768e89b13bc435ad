// Runs one file service routine on names from the command line, for tests that watch it
// from outside (strace, fault injection, read-only and full volumes):
//   filesvc_probe copy SRC DST | copynew SRC DST | delete NAME | exists NAME
//                 | commit NAME | rename OLD NEW
// Prints "error=N" (or "answer=N" for exists), then whether the critical-error vector
// holds the program's handler again ("vector=restored") and how often that handler was
// entered while the routine ran ("program_handler_calls=N"; the trap must keep it at 0).
// The routine call is fenced by "probe: begin" and "probe: end" on stderr, so a trace can
// be cut to the system calls the routine made. After that come the DOS reads and writes
// the routine made, one line each: "dos=3F handle=5 asked=2048 moved=2048". Always exits
// 0 after a routine ran: the routines never end the program.
#include <cstdio>
#include <string>
#include <vector>

#include "filesvc/filesvc.h"
#include "platform/critical.h"
#include "platform/files.h"

namespace {

// Stands in for the program's own handler, which would end the run with its report.
class ProgramHandler final : public kovalin::dos::CriticalHandler {
 public:
  kovalin::dos::CriticalAction OnCriticalError(kovalin::dos::CriticalCode) override {
    ++calls;
    return kovalin::dos::CriticalAction::Fail;
  }
  int calls = 0;
};

int Usage() {
  std::fputs("usage: filesvc_probe copy|copynew|rename A B | delete|exists|commit NAME\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  const std::string first = argv[2];
  const bool two_names = command == "copy" || command == "copynew" || command == "rename";
  if (two_names && argc < 4) return Usage();
  const std::string second = two_names ? argv[3] : "";

  ProgramHandler program_handler;
  kovalin::dos::SetCriticalVector(&program_handler);

  kovalin::ErrorCode error = 0;
  kovalin::TruthValue answer = 0;
  const char* label = "error";
  std::vector<kovalin::dos::ServiceCall> calls;
  kovalin::dos::SetServiceLog(&calls);
  std::fputs("probe: begin\n", stderr);
  if (command == "copy") {
    kovalin::FileCopy(first, second, error);
  } else if (command == "copynew") {
    kovalin::FileCopy(first, second, error, kovalin::CreateDisposition::New);
  } else if (command == "rename") {
    kovalin::FileRename(first, second, error);
  } else if (command == "delete") {
    kovalin::FileDelete(first, error);
  } else if (command == "exists") {
    kovalin::FileExists(first, answer);
    label = "answer";
    error = answer;
  } else if (command == "commit") {
    kovalin::FileCommit(first, error);
  } else {
    std::fputs("probe: end\n", stderr);
    return Usage();
  }
  std::fputs("probe: end\n", stderr);
  kovalin::dos::SetServiceLog(nullptr);

  const bool restored = kovalin::dos::GetCriticalVector() == &program_handler;
  std::printf("%s=%d\nvector=%s\nprogram_handler_calls=%d\n", label, static_cast<int>(error),
              restored ? "restored" : "changed", program_handler.calls);
  for (const kovalin::dos::ServiceCall& call : calls) {
    std::printf("dos=%02X handle=%d asked=%u moved=%u\n", call.function, call.handle,
                static_cast<unsigned>(call.asked), static_cast<unsigned>(call.moved));
  }
  return 0;
}
