#pragma once
// Opening names beneath a directory, never through a symbolic link.
#include <string>
#include <utility>

namespace kovalin::dos {

// Owns one host file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or, where the kernel lacks it, a
// walk that opens one component at a time with O_NOFOLLOW and checks each one.
enum class ResolveMethod { Automatic, Openat2, Walk };

// Chooses the method (tests run the same cases through both); returns the previous one.
ResolveMethod SetResolveMethod(ResolveMethod method);

// Opens the relative, "/"-separated name beneath dirfd (AT_FDCWD: the current
// directory) with flags (O_CLOEXEC is added). A symbolic link anywhere gives ELOOP, a
// ".." or absolute name EXDEV. Returns the descriptor, or -1 with errno set.
int OpenBeneath(int dirfd, const std::string& name, int flags, unsigned mode = 0);

}  // namespace kovalin::dos
