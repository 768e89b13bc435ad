// The run's exclusive lock on its directory, held for as long as the RunLock lives.
#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/host_errors.h"

namespace kovalin::dos {

RunLock::RunLock() : directory_(OpenBeneath(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY)) {
  if (!directory_) {
    error_ = Classify(errno, Operation::Resolve).error;
    return;
  }
  for (;;) {
    if (flock(directory_.get(), LOCK_EX | LOCK_NB) == 0) {
      state_ = State::Held;
      return;
    }
    if (errno == EINTR) continue;
    break;
  }
  switch (errno) {
    case EWOULDBLOCK:
      state_ = State::Busy;
      error_ = DosError::LockViolation;
      return;
    case ENOLCK:
    case EOPNOTSUPP:
    case EINVAL: state_ = State::Unsupported; return;
    default: error_ = Classify(errno, Operation::Resolve).error; return;
  }
}

}  // namespace kovalin::dos
