#include "platform/bare_listing.h"

namespace kovalin::dos {

bool FitsOnOneLine(std::string_view name) {
  return !name.empty() &&
         name.find_first_of(std::string_view("\r\n\x1a\0", 4)) == std::string_view::npos;
}

bool AppendBareLine(std::string& listing, std::string_view name) {
  if (!FitsOnOneLine(name)) return false;
  listing += name;
  listing += "\r\n";
  return true;
}

}  // namespace kovalin::dos
