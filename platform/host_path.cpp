// Names opened beneath a directory without following a link: openat2 with
// RESOLVE_NO_SYMLINKS where the kernel has it, one component at a time where not.
#include "platform/host_path.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace kovalin::dos {
namespace {

ResolveMethod chosen_method = ResolveMethod::Automatic;
bool kernel_lacks_openat2 = false;

// EINTR is retried without limit. The counter advances on it too, so EAGAIN is handed back from
// the seventeenth attempt on.
int RetryOpen(auto open_once) {
  for (int tries = 0;; ++tries) {
    const int fd = open_once();
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    // openat2 gives EAGAIN when it could not rule out a race during the lookup.
    if (errno == EAGAIN && tries < 16) continue;
    return fd;
  }
}

int Openat2(int dirfd, const std::string& name, int flags, unsigned mode) {
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
  // openat2 refuses a nonzero mode with EINVAL unless the call can create a file.
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  return RetryOpen([&] {
    return static_cast<int>(syscall(SYS_openat2, dirfd, name.c_str(), &how, sizeof how));
  });
}

// Opens one directory component without following it, and proves it is a directory.
int OpenComponent(int dirfd, const std::string& component) {
  if (component == "..") {
    errno = EXDEV;
    return -1;
  }
  const int fd =
      RetryOpen([&] { return openat(dirfd, component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  if (!S_ISDIR(st.st_mode)) {
    close(fd);
    errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    return -1;
  }
  return fd;
}

int Walk(int dirfd, const std::string& name, int flags, unsigned mode) {
  if (name.empty() || name.front() == '/') {
    errno = name.empty() ? ENOENT : EXDEV;
    return -1;
  }
  UniqueFd current;
  int at = dirfd;
  std::string_view rest = name;
  for (std::size_t slash = rest.find('/'); slash != std::string_view::npos;
       slash = rest.find('/')) {
    const std::string component(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
    if (component.empty() || component == ".") continue;
    UniqueFd next(OpenComponent(at, component));
    if (!next) return -1;
    current = std::move(next);
    at = current.get();
  }
  const std::string last(rest);
  if (last == "..") {
    errno = EXDEV;
    return -1;
  }
  if ((flags & O_PATH) != 0) {
    // O_PATH with O_NOFOLLOW would hand back the link itself: check what it is.
    UniqueFd fd(RetryOpen(
        [&] { return openat(at, last.c_str(), (flags & ~O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC); }));
    if (!fd) return -1;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return -1;
    if (S_ISLNK(st.st_mode)) {
      errno = ELOOP;
      return -1;
    }
    if ((flags & O_DIRECTORY) != 0 && !S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
    return fd.Release();
  }
  const int fd = RetryOpen([&] {
    return openat(at, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  });
  if (fd < 0 && errno == ENOTDIR) {
    // O_DIRECTORY answers a link with ENOTDIR; openat2 says ELOOP, and so does the walk.
    struct stat st {};
    if (fstatat(at, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      errno = ELOOP;
    } else {
      errno = ENOTDIR;
    }
  }
  return fd;
}

}  // namespace

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

ResolveMethod SetResolveMethod(ResolveMethod method) {
  return std::exchange(chosen_method, method);
}

int OpenBeneath(int dirfd, const std::string& name, int flags, unsigned mode) {
  const bool try_openat2 = chosen_method == ResolveMethod::Openat2 ||
                           (chosen_method == ResolveMethod::Automatic && !kernel_lacks_openat2);
  if (try_openat2) {
    const int fd = Openat2(dirfd, name, flags, mode);
    if (fd >= 0 || errno != ENOSYS || chosen_method == ResolveMethod::Openat2) return fd;
    kernel_lacks_openat2 = true;
  }
  return Walk(dirfd, name, flags, mode);
}

}  // namespace kovalin::dos
