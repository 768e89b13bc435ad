#pragma once
// One run per directory. Two runs in one folder would each take the other's files for
// leftovers of an interrupted run, so a run holds an exclusive lock on the directory
// it orders from before its first look at it until its end.
#include "platform/dos_error.h"
#include "platform/host_path.h"

namespace kovalin::dos {

class RunLock {
 public:
  enum class State {
    Held,         // this run has the directory to itself
    Busy,         // another run holds it: touch nothing
    Unsupported,  // the file system keeps no locks: the run goes on unguarded
    Failed        // the directory could not be opened
  };
  // Locks the current directory (flock on its descriptor, without waiting). The
  // descriptor is closed on exec, so child programs neither hold nor need the lock.
  RunLock();
  State state() const { return state_; }
  DosError error() const { return error_; }

 private:
  UniqueFd directory_;
  State state_ = State::Failed;
  DosError error_ = DosError::None;
};

}  // namespace kovalin::dos
