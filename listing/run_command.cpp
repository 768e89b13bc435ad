#include <string>
#include <vector>

#include "listing/listing.h"
#include "platform/console.h"
#include "platform/process.h"

namespace kovalin {

namespace {

// DOS hands a child a command tail of at most 127 bytes: "/C ", the text and a CR.
constexpr std::size_t kLongestCommandText = 124;

// The bundled interpreter stands in for "\COMMAND.COM" when COMSPEC names none.
constexpr std::string_view kBundledInterpreter = "kvcommand";

}  // namespace

Status RunCommand(dos::Console& console, std::string_view text) {
  if (text.size() > kLongestCommandText) return Fail(RuntimeError::IllegalFunctionCall);

  std::string interpreter;
  if (std::optional<std::string> comspec = dos::FindEnvironmentString("COMSPEC=")) {
    interpreter = std::move(*comspec);
  } else {
    const std::string directory = dos::ExecutableDirectory();
    // Without a known directory of our own there is no interpreter to start: a bare
    // name would be looked up in the directory being ordered.
    if (directory.empty()) return Fail(RuntimeError::IllegalFunctionCall);
    interpreter = directory == "/" ? "/" + std::string(kBundledInterpreter)
                                   : directory + "/" + std::string(kBundledInterpreter);
  }

  const std::vector<std::string> arguments{"/C", std::string(text)};
  const dos::DosError error = [&] {
    const dos::TerminalHandedOver handed_over(console);
    return dos::Execute(interpreter, arguments);
  }();

  switch (error) {
    case dos::DosError::None:
      return {};
    case dos::DosError::InsufficientMemory:
      return Fail(RuntimeError::OutOfMemory);
    default:
      return Fail(RuntimeError::IllegalFunctionCall);
  }
}

}  // namespace kovalin
