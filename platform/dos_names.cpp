// DOS names parsed into host names beneath the current directory (either slash a
// separator, a blank extension dropped, no absolute path and no ".."), and joined again.
#include "platform/dos_names.h"

#include <vector>

namespace kovalin::dos {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string DropBlankExtension(std::string_view component) {
  if (component == "." || component == "..") return std::string(component);
  const std::size_t dot = component.rfind('.');
  // A dot at position 0 is kept, since cutting there would leave an empty name. Only the last dot
  // counts: in "LETTER.   " it sits at 6 with blanks alone behind it, so the first six characters
  // remain.
  if (dot == std::string_view::npos || dot == 0) return std::string(component);
  if (component.find_first_not_of(' ', dot + 1) != std::string_view::npos)
    return std::string(component);
  return std::string(component.substr(0, dot));
}

Result<HostName> ParseDosName(DosName name) {
  // Cutting at the NUL comes before every other check, so a name that starts with NUL counts as
  // empty and slashes behind a NUL are never seen.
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
  // Runs even when the name ends in a separator: "a\" gives "a" and "", and the empty part is
  // refused below. It also means `parts` is never empty, so back() is valid.
  parts.push_back(std::move(current));

  // Checked ahead of the empty components, so "a\\.." is refused with access denied and not with
  // path not found.
  for (const std::string& part : parts) {
    if (part == "..") return DosError::AccessDenied;
  }
  parts.back() = DropBlankExtension(parts.back());
  // The ".." test is repeated because dropping the final dot can create one: "..." passes the
  // first loop and then becomes "..".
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
