#pragma once
// DOS names turned into names beneath the current directory. Pure: no host call.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace kovalin::dos {

// A name as a service takes it, in DOS form: "\"-separated, beneath the current
// directory ("zk_temp\01. First.mp3"), read up to its first NUL. The other forms are
// HostName (below: parsed for the host) and the host path that JoinHostName gives.
using DosName = std::string_view;

// A DOS name split for the host: the directory part and the last component, both
// relative to the current directory, "/"-separated.
struct HostName {
  std::string parent;  // "" when the name has no directory part
  std::string last;
  bool operator==(const HostName&) const = default;
};

// Reads the name as DOS reads an ASCIIZ name: it ends at the first NUL. "\" (and "/",
// which the DOS kernel accepts too) separate directories. A final dot followed by
// nothing but blanks is dropped, so "LETTER.   " and "LETTER." name LETTER; nothing
// else is rewritten. Refused before any host call:
//   ""                                     -> 2 file not found
//   an absolute name or a ".." component   -> 5 access denied (never outside the
//                                             current directory)
//   an empty component ("a\\b", "a\")      -> 3 path not found
Result<HostName> ParseDosName(DosName name);

// DOS reads "NAME.   " and "NAME." as NAME: a final dot followed by nothing but blanks
// is dropped from a name's last component. ".", ".." and a component that begins with
// its only dot (".   ") are left as they are.
std::string DropBlankExtension(std::string_view component);

// parent + "/" + last, or last alone.
std::string JoinHostName(const HostName& name);

}  // namespace kovalin::dos
