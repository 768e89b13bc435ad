#include "listing/listing.h"

// Placeholder until command execution lands.
namespace kovalin {
Status RunCommand(dos::Console&, std::string_view) { return Fail(RuntimeError::IllegalFunctionCall); }
}  // namespace kovalin
