#pragma once
// How DIR /B writes names: one per line, each ending in CR LF, each read back whole. Both the
// bundled interpreter's DIR and the dry run (which predicts the list file) use this one rule.
#include <string>
#include <string_view>

namespace kovalin::dos {

// True when a name can stand on a line of its own: a CR, LF, Ctrl-Z or NUL in it would
// read back as other names or end the list early.
bool FitsOnOneLine(std::string_view name);

// Appends the line DIR /B writes for `name`, written so that the list reader delivers
// the name whole as one item: as it stands where the reader's rules leave it alone; in
// double quotes where they would split or trim it (a comma, blanks at either end, a tab
// in front); behind a tab where it begins with a double quote. Nothing when no form
// comes back whole: a name that cannot stand on one line, a name of blanks only, or a
// double quote together with what needs the quotes. Returns whether a line was written.
bool AppendBareLine(std::string& listing, std::string_view name);

}  // namespace kovalin::dos
