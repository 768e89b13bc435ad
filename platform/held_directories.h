#pragma once
// The directories a DirectoryHold keeps open, for the layer's other services: a name in
// one of them is reached through the held handle, with no new lookup.
#include <string_view>

#include "platform/host_path.h"

namespace kovalin::dos {

// The held handle (readable, so it can be synced) of the directory that a parsed name's
// parent part names ("" for the current directory), or -1 when that one is not held.
// It stays valid until the hold lets go (see DirectoryHold).
int HeldDirectoryFd(std::string_view parent);

// A directory for one service call, named as a parsed name's parent part ("" or "."
// for the current directory): the held handle where it is held, else opened with
// `flags` beneath the current directory, never through a symbolic link, and closed
// with this object. False, with errno set, when it cannot be opened.
class DirectoryFor {
 public:
  DirectoryFor(std::string_view parent, int flags);
  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }

 private:
  UniqueFd opened_;
  int fd_ = -1;
};

}  // namespace kovalin::dos
