#pragma once
// How a file service finds the entry a DOS name names: the name parsed, its directory
// reached beneath the current directory (or through a held one), never through a
// symbolic link; and how a host failure becomes the service's answer. For the file
// services only.
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/files.h"
#include "platform/held_directories.h"
#include "platform/host_errors.h"
#include "platform/host_path.h"

namespace kovalin::dos {

// A failed host call inside a service that hands out a handle: a critical error that
// the handler ignored reads as success with no handle.
Result<Handle> HandleFailure(int host_errno, Operation operation);

// A failed host call inside a service that gives a value: `if_ignored` where the
// handler ignored a critical error.
template <class T>
Result<T> ValueFailure(int host_errno, Operation operation, T if_ignored) {
  const DosError e = HostError(host_errno, operation);
  if (e == DosError::None) return if_ignored;
  return e;
}

// A name parsed and its directory part opened (O_PATH) beneath the current directory,
// or found among the held directories. Failures: the parse error, or the lookup's (3
// for a missing directory). A critical error in the lookup that the handler ignored
// leaves `ignored` set and no directory.
struct Located {
  HostName name;
  std::shared_ptr<const UniqueFd> directory;
  const HoldEntry* held = nullptr;  // when the directory is a held one
  DosError error = DosError::None;
  bool ignored = false;
  int fd() const { return directory->get(); }
  // Whether the service answers at once: the name was not found, or a critical error
  // was ignored. A service without a value then answers `error` (None where ignored);
  // one with a value answers FailureAs.
  bool failed() const { return ignored || error != DosError::None; }
  template <class T>
  Result<T> FailureAs(T if_ignored) const {
    if (ignored) return if_ignored;
    return error;
  }
};
Located Locate(std::string_view dos_name);

// The file system of an entry of a held directory, known since it was held: an entry
// on the directory's own device (`device`; none for an entry just made there) is on
// its volume. Elsewhere (nullptr) the handle asks for itself.
const FileSystemFacts* HeldFileSystem(const Located& at, std::optional<dev_t> device);

// lstat of the last component; errno set on failure.
bool StatEntry(const Located& at, struct stat& st);

// Pure: DOS read-only, no write permission bit at all, whoever asks (root included).
bool IsReadOnly(const struct stat& st);

// Opens the last component with the given flags and proves it is a regular file.
// Opened with O_NONBLOCK so that no open can block (a FIFO, a device); the flag stays,
// as regular files ignore it. Returns the fd, or -1 with errno set; a name that is not
// a regular file gives EACCES (5: to DOS it is not a file it can open). A file this
// open made itself (O_CREAT with O_EXCL) is known to be one. `seen`, where given,
// receives the open file's status.
int OpenRegular(const Located& at, int flags, unsigned mode, struct stat* seen = nullptr);

}  // namespace kovalin::dos
