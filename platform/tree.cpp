// DELTREE's removal of a tree beneath the current directory, never through a link.
#include "platform/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/host_errors.h"
#include "platform/host_path.h"

namespace kovalin::dos {
namespace {

// The open parent directory and the name within it. The descriptor may be used only while error is
// None.
struct Parent {
  UniqueFd directory;
  std::string last;
  DosError error = DosError::None;
};

// Callers pass the descriptor and last component to the *at calls, so the parent path is resolved
// just once and later steps act on the same directory.
Parent OpenParent(std::string_view name) {
  Parent out;
  Result<HostName> parsed = ParseDosName(name);
  if (!parsed.ok()) {
    out.error = parsed.error();
    return out;
  }
  const HostName& host = parsed.value();
  out.last = host.last;
  out.directory = UniqueFd(
      OpenBeneath(AT_FDCWD, host.parent.empty() ? "." : host.parent, O_RDONLY | O_DIRECTORY));
  if (!out.directory) out.error = HostError(errno, Operation::Resolve);
  return out;
}

// Empties the directory open as `fd`, depth first, through descriptors only: nothing
// is looked up by a path that a link could redirect.
int EmptyDirectory(int fd) {
  // closedir closes the descriptor its stream was given, so the stream gets a duplicate and `fd`
  // stays open for the calls below.
  const int listing_fd = dup(fd);
  if (listing_fd < 0) return errno;
  const std::unique_ptr<DIR, int (*)(DIR*)> stream(fdopendir(listing_fd), closedir);
  if (!stream) {
    const int saved = errno;
    // A failed fdopendir has not taken the descriptor over, so it is closed here.
    close(listing_fd);
    return saved;
  }
  // Names are gathered before anything is removed, because readdir need not give a consistent
  // listing while entries disappear.
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only a cleared errno tells them apart.
    errno = 0;
    const dirent* const entry = readdir(stream.get());
    if (entry == nullptr) {
      if (errno != 0) return errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  for (const std::string& name : names) {
    struct stat st {};
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished since the listing is already what the caller wants.
      if (errno == ENOENT) continue;
      return errno;
    }
    if (S_ISDIR(st.st_mode)) {
      // If a link takes the directory's place after the check above, O_NOFOLLOW makes this open
      // fail. Each level of nesting keeps its descriptors open until its subtree is done.
      const UniqueFd inner(
          openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!inner) return errno;
      // The first failure ends the whole removal; entries deleted before it stay deleted.
      if (const int e = EmptyDirectory(inner.get()); e != 0) return e;
      if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) return errno;
    } else if (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      return errno;
    }
  }
  return 0;
}

}  // namespace

// Absent covers only the last component: a parent that cannot be opened is returned as an error.
Result<TreeEntry> ProbeTreeEntry(std::string_view name) {
  const Parent at = OpenParent(name);
  if (at.error != DosError::None) return at.error;
  struct stat st {};
  if (fstatat(at.directory.get(), at.last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return TreeEntry::Absent;
    return HostError(errno, Operation::Attributes);
  }
  if (S_ISDIR(st.st_mode)) return TreeEntry::Directory;
  if (S_ISLNK(st.st_mode)) return TreeEntry::Link;
  return TreeEntry::Other;
}

// A missing name is an error here, unlike an entry that vanishes inside the tree.
DosError DeleteTree(std::string_view name) {
  const Parent at = OpenParent(name);
  if (at.error != DosError::None) return at.error;
  struct stat st {};
  if (fstatat(at.directory.get(), at.last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return HostError(errno, Operation::RemoveDirectory);
  }
  // The link itself is removed and its target left alone.
  if (S_ISLNK(st.st_mode)) {
    if (unlinkat(at.directory.get(), at.last.c_str(), 0) != 0) {
      return HostError(errno, Operation::Delete);
    }
    return DosError::None;
  }
  if (!S_ISDIR(st.st_mode)) return DosError::AccessDenied;
  const UniqueFd tree(
      openat(at.directory.get(), at.last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!tree) return HostError(errno, Operation::RemoveDirectory);
  if (const int e = EmptyDirectory(tree.get()); e != 0) {
    return HostError(e, Operation::RemoveDirectory);
  }
  // The emptied directory is removed by name through its parent; this fails if something was added
  // to it meanwhile.
  if (unlinkat(at.directory.get(), at.last.c_str(), AT_REMOVEDIR) != 0) {
    return HostError(errno, Operation::RemoveDirectory);
  }
  return DosError::None;
}

}  // namespace kovalin::dos
