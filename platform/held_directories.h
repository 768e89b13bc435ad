#pragma once
// The directories a DirectoryHold keeps open, for the layer's other services: a name in
// one of them is reached through the held handle, with no new lookup.
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/file_systems.h"
#include "platform/host_path.h"

namespace kovalin::dos {

// One directory a DirectoryHold keeps: three at most, the directory being ordered, the
// holding directory and the aside directory within it.
struct HoldEntry {
  std::string parent;  // as a parsed name's parent: "" for the current directory
  std::shared_ptr<const UniqueFd> fd;
  // The volume it is on, and whether that volume keeps FAT attribute bytes: elsewhere
  // an entry on the same volume has none to read.
  dev_t device = 0;
  FatAttributes fat_attributes = FatAttributes::None;
  const FileSystemFacts* file_system = nullptr;  // its row, asked once when it is held
};

// The held directory that a parsed name's parent part names ("" for the current
// directory), or nullptr when that one is not held.
const HoldEntry* FindHeld(std::string_view parent);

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
