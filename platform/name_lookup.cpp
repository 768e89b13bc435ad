// A DOS name located: its directory reached beneath the current one or through a held
// handle, and its entry opened or examined without following a link.
#include "platform/name_lookup.h"

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <utility>

namespace kovalin::dos {

Result<Handle> HandleFailure(int host_errno, Operation operation) {
  const DosError e = HostError(host_errno, operation);
  if (e == DosError::None) return kNoHandle;
  return e;
}

Located Locate(std::string_view dos_name) {
  Located out;
  Result<HostName> parsed = ParseDosName(dos_name);
  if (!parsed.ok()) {
    out.error = parsed.error();
    return out;
  }
  out.name = std::move(parsed.value());
  // Held directories come first: a match shares the descriptor already open, and no path is
  // resolved again.
  out.held = FindHeld(out.name.parent);
  if (out.held != nullptr) {
    out.directory = out.held->fd;
    return out;
  }
  // A name without a directory part has an empty parent, which stands for the current directory.
  const std::string& parent = out.name.parent.empty() ? std::string(".") : out.name.parent;
  auto fd = std::make_shared<UniqueFd>(OpenBeneath(AT_FDCWD, parent, O_PATH | O_DIRECTORY));
  if (!*fd) {
    out.error = HostError(errno, Operation::Resolve);
    // The open has failed, so None can only mean that the handler ignored the error. Without this
    // mark the result would look like success, with no directory behind it.
    out.ignored = out.error == DosError::None;
    return out;
  }
  out.directory = std::move(fd);
  return out;
}

const FileSystemFacts* HeldFileSystem(const Located& at, std::optional<dev_t> device) {
  // An entry with another device number, such as a mount point inside the held directory, lies on
  // a different file system.
  if (at.held == nullptr || (device && *device != at.held->device)) return nullptr;
  return at.held->file_system;
}

bool StatEntry(const Located& at, struct stat& st) {
  return fstatat(at.fd(), at.name.last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Mode 0444 is read-only; 0644 is not, as the owner's write bit is set.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

int OpenRegular(const Located& at, int flags, unsigned mode, struct stat* seen) {
  UniqueFd fd(OpenBeneath(at.fd(), at.name.last, flags | O_NONBLOCK | O_NOCTTY, mode));
  if (!fd) return -1;
  // Both flags are needed: O_CREAT alone may open something that was already there. `seen` is not
  // filled on this path.
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) return fd.Release();
  struct stat own {};
  struct stat& st = seen != nullptr ? *seen : own;
  if (fstat(fd.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
    return -1;
  }
  // Gives the descriptor to the caller; on the failing returns above, `fd` closes it.
  return fd.Release();
}

}  // namespace kovalin::dos
