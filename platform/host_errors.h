#pragma once
// The one table that turns a host errno into what DOS would report.
#include <cstdint>

#include "platform/dos_error.h"

namespace kovalin::dos {

// What the layer was doing when the host call failed; a few errno values mean
// different things to DOS depending on it.
enum class Operation : std::uint8_t {
  Resolve,  // looking up the directories in front of the last component
  Open,
  Create,
  Read,
  Write,
  Close,
  Commit,
  Delete,
  Rename,
  MakeDirectory,
  RemoveDirectory,
  Attributes,
  List,
  DateTime,
  ChangeDirectory,
  MountInfo,
};

struct ErrnoMeaning {
  enum class Kind : std::uint8_t {
    Error,     // a plain DOS error code
    Critical,  // DOS raises INT 24h with this critical-error code
    DiskFull,  // a write ran out of room: DOS reports the bytes written, not an error
  };
  Kind kind = Kind::Error;
  DosError error = DosError::AccessDenied;
  CriticalCode critical = CriticalCode::GeneralFailure;
  bool operator==(const ErrnoMeaning&) const = default;
};

// Pure: the table itself.
ErrnoMeaning Classify(int host_errno, Operation operation);

// Classify, and for a critical error ask the handler in the critical-error vector.
// Returns DosError::None when the handler answered Ignore: the service then returns as
// if it had succeeded. Kind::DiskFull is the caller's to handle; here it is 5.
DosError HostError(int host_errno, Operation operation);

}  // namespace kovalin::dos
