// A file service's error code in words, for the notes on stderr.
#include "rebuild/error_words.h"

#include "platform/dos_error.h"

namespace kovalin::rebuild {

namespace {

// Returns string literals, so the pointer stays valid and nothing is allocated here. Each phrase
// starts in lower case and has no full stop, because callers such as CannotTell set it inside a
// sentence of their own.
const char* Words(dos::DosError error) {
  using dos::DosError;
  switch (error) {
    case DosError::InvalidFunction:
      return "the file system refused the call (its driver may not be able to write this name: "
             "on vfat, mount with utf8 for names outside the volume's character set)";
    case DosError::FileNotFound: return "no file of that name";
    case DosError::PathNotFound: return "the name or its path cannot be reached";
    case DosError::TooManyOpenFiles: return "too many files are open";
    // The layer answers 5 for a read-only file, a name taken, and a directory without
    // room for another entry alike.
    case DosError::AccessDenied: return "access denied (read-only, or no room in the directory)";
    case DosError::InsufficientMemory: return "out of memory";
    // IsRenameRefusal counts this code and InvalidFunction as a rename the volume does not do; a
    // Mover allowed to copy then copies instead of stopping.
    case DosError::NotSameDevice: return "not on the same volume";
    case DosError::WriteProtect: return "the volume is write-protected or read-only";
    case DosError::DriveNotReady: return "the drive is not ready";
    case DosError::UnknownMedia: return "the medium is not recognised";
    case DosError::WriteFault: return "the disk could not be written";
    case DosError::ReadFault: return "the disk could not be read";
    case DosError::GeneralFailure: return "the disk failed";
    // Two codes share these words; the number InWords appends still tells them apart.
    case DosError::SharingViolation:
    case DosError::LockViolation: return "the file is in use";
    case DosError::FileExists: return "the name is taken";
    case DosError::InsufficientDiskSpace: return "the disk is full";
    // Any code without a case ends here, DosError::None included, so call this only after a
    // failure.
    default: return "it failed";
  }
}

}  // namespace

// The number printed is the caller's own code: 5 gives "access denied (read-only, or no room in
// the directory) (DOS error 5)".
std::string InWords(ErrorCode error) {
  return std::string(Words(static_cast<dos::DosError>(error))) + " (DOS error " +
         std::to_string(error) + ")";
}

}  // namespace kovalin::rebuild
