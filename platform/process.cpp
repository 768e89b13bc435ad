#include "platform/process.h"

// Placeholder until the process services land.
namespace kovalin::dos {
std::optional<std::string> FindEnvironmentString(std::string_view) { return std::nullopt; }
std::string ExecutableDirectory() { return "."; }
DosError Execute(const std::string&, const std::vector<std::string>&) { return DosError::InvalidFunction; }
struct BreakCheckingOff::Saved {};
BreakCheckingOff::BreakCheckingOff() : saved_(nullptr) {}
BreakCheckingOff::~BreakCheckingOff() = default;
}  // namespace kovalin::dos
