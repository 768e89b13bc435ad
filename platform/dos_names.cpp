#include "platform/dos_names.h"

#include <vector>

namespace kovalin::dos {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// DOS reads "NAME.   " as NAME with a blank extension, that is NAME itself.
std::string DropBlankExtension(std::string component) {
  if (component == "." || component == "..") return component;
  const std::size_t dot = component.rfind('.');
  if (dot == std::string::npos || dot == 0) return component;
  if (component.find_first_not_of(' ', dot + 1) != std::string::npos) return component;
  component.erase(dot);
  return component;
}

}  // namespace

Result<HostName> ParseDosName(std::string_view name) {
  if (const std::size_t nul = name.find('\0'); nul != std::string_view::npos) {
    name = name.substr(0, nul);
  }
  if (name.empty()) return DosError::FileNotFound;
  if (IsSeparator(name.front())) return DosError::AccessDenied;

  std::vector<std::string> parts;
  std::string current;
  for (const char c : name) {
    if (IsSeparator(c)) {
      parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  parts.push_back(std::move(current));

  for (const std::string& part : parts) {
    if (part == "..") return DosError::AccessDenied;
  }
  parts.back() = DropBlankExtension(std::move(parts.back()));
  for (const std::string& part : parts) {
    if (part.empty()) return DosError::PathNotFound;
    if (part == "..") return DosError::AccessDenied;
  }

  HostName out;
  out.last = std::move(parts.back());
  parts.pop_back();
  for (const std::string& part : parts) {
    if (!out.parent.empty()) out.parent.push_back('/');
    out.parent += part;
  }
  return out;
}

std::string JoinHostName(const HostName& name) {
  if (name.parent.empty()) return name.last;
  return name.parent + "/" + name.last;
}

}  // namespace kovalin::dos
