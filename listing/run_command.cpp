// One command run through the interpreter: COMSPEC or the bundled kvcommand, with the
// command tail DOS allows.
#include <string>
#include <vector>

#include "kovalin_install_paths.h"
#include "listing/listing.h"
#include "platform/console.h"
#include "platform/process.h"

namespace kovalin {

namespace {

// DOS hands a child a command tail of at most 127 bytes: "/C ", the text and a CR.
constexpr std::size_t kLongestCommandText = 124;

// The bundled interpreter stands in for "\COMMAND.COM" when COMSPEC names none. It
// lies at a fixed place from kovalin's own folder, in the build tree as installed
// under any prefix.
constexpr std::string_view kBundledInterpreter = KOVALIN_INTERPRETER_FROM_BIN;

}  // namespace

std::string BundledInterpreterPath(std::string_view program_directory) {
  // Without a known directory of our own there is no interpreter to start: a bare or
  // relative name would be looked up in the directory being ordered.
  if (program_directory.empty() || program_directory.front() != '/') return {};
  std::string path(program_directory);
  if (path.back() != '/') path += '/';
  return path + std::string(kBundledInterpreter);
}

std::string InterpreterPath() {
  if (std::optional<std::string> comspec = dos::FindEnvironmentString("COMSPEC=")) {
    return std::move(*comspec);
  }
  return BundledInterpreterPath(dos::ExecutableDirectory());
}

Status RunCommand(dos::Console& console, std::string_view text) {
  if (text.size() > kLongestCommandText) return Fail(RuntimeError::IllegalFunctionCall);

  const std::string interpreter = InterpreterPath();
  if (interpreter.empty()) return Fail(RuntimeError::IllegalFunctionCall);

  const std::vector<std::string> arguments{"/C", std::string(text)};
  const dos::HostRefusal refused = [&] {
    const dos::TerminalHandedOver handed_over(console);
    return dos::Execute(interpreter, arguments);
  }();

  std::string cause =
      "cannot start the command interpreter '" + interpreter + "': " + refused.reason;
  switch (refused.error) {
    case dos::DosError::None: return {};
    case dos::DosError::InsufficientMemory:
      return FailBecause(RuntimeError::OutOfMemory, std::move(cause));
    default: return FailBecause(RuntimeError::IllegalFunctionCall, std::move(cause));
  }
}

}  // namespace kovalin
