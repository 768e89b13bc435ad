#pragma once
// Process services: the environment, child programs, Ctrl-Break state.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/host_refusal.h"

namespace kovalin::dos {

// The value of the first environment string that begins exactly with `prefix`
// ("COMSPEC=" for instance, case as written).
std::optional<std::string> FindEnvironmentString(std::string_view prefix);

// The directory that holds the running executable.
std::string ExecutableDirectory();

// 4B00h: runs `program` with `arguments` (argv[1]...) and a copy of the environment,
// with default handling of Ctrl-C in the child, and waits for it to end. Its exit
// status is not read. InsufficientMemory when the host has no memory or process slot
// for it, FileNotFound / AccessDenied / InvalidFunction when it cannot be started.
// The refusal's reason is the host's (strerror of the spawn's error).
[[nodiscard]] HostRefusal Execute(const std::string& program,
                                  const std::vector<std::string>& arguments);

// A write to a closed pipe fails with EPIPE instead of ending the program, so that a
// run never stops part-way because of its display. Children get the default back.
void IgnoreBrokenPipes();

// How many files the process may have open at once, after raising its own limit as far
// as the system lets it (the soft limit to the hard one).
long RaiseOpenFileLimit();

// 33h: while one of these lives, Ctrl-C and Ctrl-Break have no effect on the program
// itself; the user's state is put back when it ends.
class BreakCheckingOff {
 public:
  BreakCheckingOff();
  ~BreakCheckingOff();
  BreakCheckingOff(const BreakCheckingOff&) = delete;
  BreakCheckingOff& operator=(const BreakCheckingOff&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace kovalin::dos
