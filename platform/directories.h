#pragma once
// Walking down a tree of folders, and matching names against shell patterns, as the
// host does them.
#include <string_view>

#include "platform/dos_error.h"
#include "platform/file_systems.h"
#include "platform/host_path.h"
#include "platform/result.h"

namespace kovalin::dos {

// The current directory held open, so that a walk comes back to the very directory it
// left, whatever is renamed meanwhile.
class HeldDirectory {
 public:
  HeldDirectory() = default;  // holds nothing
  static Result<HeldDirectory> HoldCurrent();
  // Makes the held directory current again.
  DosError Return() const;

 private:
  explicit HeldDirectory(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Makes a folder of the current directory current: a name of one component, a
// directory, never through a symbolic link, and on the same file system (a mount point
// is not entered: 17, not same device).
DosError EnterSubdirectory(std::string_view name);

// Whether a relative, "/"-separated path beneath the current directory names a
// folder a walk can reach: no component a link, no "..".
bool FolderBeneath(std::string_view path);

// Whether the file system of the current directory compares names case-blind (FAT,
// exFAT), as its row of the file-system table says.
NameCase CurrentNameCase();

// fnmatch: a shell pattern ("*", "?", "[...]") against a whole name (unlike DIR's DOS
// wildcards, command::MatchesDosPattern).
bool MatchesShellPattern(std::string_view pattern, std::string_view name, NameCase name_case);

}  // namespace kovalin::dos
