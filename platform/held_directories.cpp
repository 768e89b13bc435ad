#include "platform/held_directories.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <vector>

#include "platform/dos_names.h"
#include "platform/files.h"

namespace kovalin::dos {
namespace {

std::array<HoldEntry, 2> held_directories;

}  // namespace

const HoldEntry* FindHeld(std::string_view parent) {
  for (const HoldEntry& held : held_directories) {
    if (held.fd && held.parent == parent) return &held;
  }
  return nullptr;
}

DirectoryHold::DirectoryHold(const std::vector<std::string>& directories) {
  ForgetHeldDirectories();
  std::size_t next = 0;
  for (const std::string& directory : directories) {
    if (next == held_directories.size()) break;
    std::string parent;
    if (!directory.empty() && directory != ".") {
      Result<HostName> parsed = ParseDosName(directory);
      if (!parsed.ok()) continue;
      parent = JoinHostName(parsed.value());
    }
    // Readable, so that a commit can sync it through this very handle.
    auto fd = std::make_shared<UniqueFd>(
        OpenBeneath(AT_FDCWD, parent.empty() ? std::string(".") : parent, O_RDONLY | O_DIRECTORY));
    if (!*fd) continue;
    struct stat st{};
    if (fstat(fd->get(), &st) != 0) continue;
    const FileSystemFacts* const facts = FileSystemOf(fd->get());
    if (facts == nullptr) continue;
    held_directories[next++] = HoldEntry{std::move(parent), std::move(fd), st.st_dev, facts->fat_attributes, facts};
  }
}

DirectoryHold::~DirectoryHold() { ForgetHeldDirectories(); }

int HeldDirectoryFd(std::string_view parent) {
  const HoldEntry* const held = FindHeld(parent == "." ? std::string_view() : parent);
  return held != nullptr ? held->fd->get() : -1;
}

DirectoryFor::DirectoryFor(std::string_view parent, int flags) : fd_(HeldDirectoryFd(parent)) {
  if (fd_ >= 0) return;
  opened_ = UniqueFd(OpenBeneath(AT_FDCWD, parent.empty() ? std::string(".") : std::string(parent), flags));
  fd_ = opened_.get();
}

void ForgetHeldDirectories() {
  for (HoldEntry& held : held_directories) held = HoldEntry{};
}

}  // namespace kovalin::dos
