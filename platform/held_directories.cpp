// The directories a DirectoryHold keeps open, and the look-up that reaches a name
// through a held handle instead of a new path.
#include "platform/held_directories.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <vector>

#include "platform/dos_names.h"
#include "platform/files.h"

namespace kovalin::dos {
namespace {

std::array<HoldEntry, 3> held_directories;
int living_holds = 0;

// A directory's name as a parsed name's parent part ("" for the current directory).
Result<std::string> ParentFormOf(const std::string& directory) {
  if (directory.empty() || directory == ".") return std::string();
  Result<HostName> parsed = ParseDosName(directory);
  KOVALIN_TRY(parsed);
  return JoinHostName(parsed.value());
}

// A directory opened for a hold: readable, so that a commit can sync it through this
// very handle. Nothing (no handle) when it cannot be opened or asked.
HoldEntry OpenHeld(std::string parent) {
  auto fd = std::make_shared<UniqueFd>(
      OpenBeneath(AT_FDCWD, parent.empty() ? std::string(".") : parent, O_RDONLY | O_DIRECTORY));
  if (!*fd) return {};
  struct stat st {};
  if (fstat(fd->get(), &st) != 0) return {};
  const FileSystemFacts* const facts = FileSystemOf(fd->get());
  if (facts == nullptr) return {};
  return HoldEntry{std::move(parent), std::move(fd), st.st_dev, facts->fat_attributes, facts};
}

}  // namespace

const HoldEntry* FindHeld(std::string_view parent) {
  for (const HoldEntry& held : held_directories) {
    // A free slot's parent is also "", so without the fd test it would pass for the current
    // directory.
    if (held.fd && held.parent == parent) return &held;
  }
  return nullptr;
}

DirectoryHold::DirectoryHold(const std::vector<std::string>& directories) {
  ForgetHeldDirectories();
  // Counted first, because HoldAlso does nothing while the count is 0.
  ++living_holds;
  for (const std::string& directory : directories) HoldAlso(directory);
}

void HoldAlso(const std::string& directory) {
  if (living_holds == 0) return;
  Result<std::string> parent = ParentFormOf(directory);
  if (!parent.ok() || FindHeld(parent.value()) != nullptr) return;
  for (HoldEntry& held : held_directories) {
    if (held.fd) continue;
    // A failed open stores an empty entry, so the slot stays free for the next directory.
    held = OpenHeld(std::move(parent.value()));
    return;
  }
}

DirectoryHold::~DirectoryHold() {
  // The table is shared: this empties it for any other living hold too.
  ForgetHeldDirectories();
  --living_holds;
}

int HeldDirectoryFd(std::string_view parent) {
  const HoldEntry* const held = FindHeld(parent == "." ? std::string_view() : parent);
  return held != nullptr ? held->fd->get() : -1;
}

DirectoryFor::DirectoryFor(std::string_view parent, int flags) : fd_(HeldDirectoryFd(parent)) {
  if (fd_ >= 0) return;
  opened_ = UniqueFd(
      OpenBeneath(AT_FDCWD, parent.empty() ? std::string(".") : std::string(parent), flags));
  fd_ = opened_.get();
}

void ForgetHeldDirectories() {
  for (HoldEntry& held : held_directories) held = HoldEntry{};
}

}  // namespace kovalin::dos
