#pragma once
// The directories a DirectoryHold keeps open, for the layer's other services: a name in
// one of them is reached through the held handle, with no new lookup.
#include <string_view>

namespace kovalin::dos {

// The held handle (readable, so it can be synced) of the directory that a parsed name's
// parent part names ("" for the current directory), or -1 when that one is not held.
// It stays valid until the hold lets go (see DirectoryHold).
int HeldDirectoryFd(std::string_view parent);

}  // namespace kovalin::dos
