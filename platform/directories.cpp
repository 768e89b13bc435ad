// The current directory held and returned to, a folder entered one component at a time
// and never through a link, and the volume's case rule for names.
#include "platform/directories.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/host_errors.h"
#include "platform/host_path.h"

namespace kovalin::dos {
namespace {

// Callers return this as the outcome of a call that has already failed, so an errno that HostError
// maps to None becomes AccessDenied instead of reading as success.
DosError Failed(int host_errno, Operation operation) {
  const DosError error = HostError(host_errno, operation);
  return error != DosError::None ? error : DosError::AccessDenied;
}

}  // namespace

Result<HeldDirectory> HeldDirectory::HoldCurrent() {
  UniqueFd fd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return Failed(errno, Operation::ChangeDirectory);
  return HeldDirectory(std::move(fd));
}

DosError HeldDirectory::Return() const {
  // Directories the layer holds open belong to the directory being left.
  ForgetHeldDirectories();
  if (fchdir(fd_.get()) != 0) return Failed(errno, Operation::ChangeDirectory);
  return DosError::None;
}

bool FolderBeneath(std::string_view path) {
  if (path.empty()) return false;
  // O_PATH needs no read permission on the folder itself, so one that cannot be listed still
  // counts; the descriptor only proves the path resolves and closes on return.
  const UniqueFd fd(OpenBeneath(AT_FDCWD, std::string(path), O_PATH | O_DIRECTORY | O_NOFOLLOW));
  return static_cast<bool>(fd);
}

DosError EnterSubdirectory(std::string_view name) {
  // O_NOFOLLOW guards only the last component, so a name such as "a/b" could pass through a link
  // at "a"; "." and ".." would not lead down.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return DosError::PathNotFound;
  }
  const std::string host_name(name);
  // The checks and the change of directory below use this one descriptor, so renaming the folder
  // in between cannot swap in another.
  const UniqueFd fd(open(host_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return Failed(errno, Operation::ChangeDirectory);
  struct stat here {};
  struct stat there {};
  if (stat(".", &here) != 0 || fstat(fd.get(), &there) != 0)
    return Failed(errno, Operation::ChangeDirectory);
  if (here.st_dev != there.st_dev) return DosError::NotSameDevice;
  // Dropped only once the checks have passed: a refused name leaves the held directories as they
  // were.
  ForgetHeldDirectories();
  if (fchdir(fd.get()) != 0) return Failed(errno, Operation::ChangeDirectory);
  return DosError::None;
}

NameCase CurrentNameCase() {
  // Without facts about the file system, names differing only in case stay distinct.
  const FileSystemFacts* const facts = CurrentFileSystem();
  return facts != nullptr ? facts->names : NameCase::Exact;
}

bool MatchesShellPattern(std::string_view pattern, std::string_view name, NameCase name_case) {
  const std::string p(pattern);
  const std::string n(name);
  // No FNM_PERIOD is given, so "*" also matches a name like ".profile"; an fnmatch error counts as
  // no match.
  return fnmatch(p.c_str(), n.c_str(), name_case == NameCase::Blind ? FNM_CASEFOLD : 0) == 0;
}

}  // namespace kovalin::dos
