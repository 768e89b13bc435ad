// The line rule of DIR /B: when a name is written as it stands, when quoted, and when it
// cannot be written on one line at all.
#include "platform/bare_listing.h"

namespace kovalin::dos {

namespace {

// The list reader's rules for an item that is not quoted (listing/list_reader.h): it
// ends at a comma, loses blanks, tabs and LFs in front and blanks behind, and one that
// begins with a double quote is read as a quoted item instead.
bool ReadsBackUnquoted(std::string_view name) {
  return name.find(',') == std::string_view::npos && name.front() != ' ' && name.front() != '\t' &&
         name.back() != ' ';
}

}  // namespace

bool FitsOnOneLine(std::string_view name) {
  return !name.empty() &&
         name.find_first_of(std::string_view("\r\n\x1a\0", 4)) == std::string_view::npos;
}

bool AppendBareLine(std::string& listing, std::string_view name) {
  // A name of blanks alone would read back as the empty item that ends the list.
  if (!FitsOnOneLine(name) || name.find_first_not_of(' ') == std::string_view::npos) return false;
  if (ReadsBackUnquoted(name) && name.front() != '"') {
    listing += name;
  } else if (name.find('"') == std::string_view::npos) {
    // Inside quotes the reader keeps commas and blanks at either end.
    listing += '"';
    listing += name;
    listing += '"';
  } else if (name.front() == '"' && ReadsBackUnquoted(name)) {
    // A tab in front keeps the reader from taking the quote as an opening one, and the
    // reader drops the tab again.
    listing += '\t';
    listing += name;
  } else {
    return false;  // a double quote together with what needs the quotes
  }
  listing += "\r\n";
  return true;
}

}  // namespace kovalin::dos
