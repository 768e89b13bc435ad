#pragma once
// Names as the rebuild hands them to the file services, and the checks that keep a
// listed name from touching anything but its own file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovalin::rebuild {

// The name the services actually use: cut where their name buffer cuts it.
std::string DosName(std::string_view name);

// The name the file system sees: the DOS layer's blank-extension rule applied to the
// last component, so "README.   " names README.
std::string OnDiskName(std::string_view name);

// The held name of a file, as the services will see it.
std::string HeldName(std::string_view file_name);

enum class NameCheck {
  Movable,
  ReachesOutside,   // a "\" or "/" in it, or it names "." or ".." (or nothing)
  NamesAnotherFile  // the services' cut (their buffer's length, a NUL) would name another file
};
NameCheck CheckEntryName(std::string_view file_name);

// For stderr: control characters of a name read from the disk shown as \xNN, so a
// name cannot drive the terminal, and a name longer than any file system's cut to
// its first 1024 bytes and its length, so one line of a list stays a line.
std::string Printable(std::string_view name);
// The note for a file whose name DIR's listing cannot carry (a line break in it, a
// double quote with what needs quotes): the run never sees it, and it keeps its place.
std::string UnlistableNote(std::string_view name);

// The expected names that the listing shows out of table order: those off a longest run
// listed in table order (the fewest files that would have to move), in table order.
// Names missing from the listing are out of order too. Empty when all are in order.
std::vector<std::string> OutOfOrder(const std::vector<std::string>& listed,
                                    const std::vector<std::string>& expected);

// True when the names of `expected` appear in `listed` in the same order (other names
// in `listed` are ignored) and none of them is missing.
bool ListedInOrder(const std::vector<std::string>& listed,
                   const std::vector<std::string>& expected);

}  // namespace kovalin::rebuild
