#pragma once
// How DIR /B writes names: one per line, each ending in CR LF. Both the bundled
// interpreter's DIR and the dry run (which predicts the list file) use this one rule.
#include <string>
#include <string_view>

namespace kovalin::dos {

// True when a name can stand on a line of its own: a CR, LF, Ctrl-Z or NUL in it would
// read back as other names or end the list early.
bool FitsOnOneLine(std::string_view name);

// Appends the line DIR /B writes for `name`, or nothing when the name cannot stand on a
// line of its own. Returns whether a line was written.
bool AppendBareLine(std::string& listing, std::string_view name);

}  // namespace kovalin::dos
