#include "platform/volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/host_errors.h"
#include "platform/host_path.h"

namespace kovalin::dos {
namespace {

// The DOS code for a host failure outside a file service: a critical error is not
// raised here, only named.
DosError CodeOf(int host_errno, Operation operation) {
  const ErrnoMeaning meaning = Classify(host_errno, operation);
  if (meaning.kind == ErrnoMeaning::Kind::Critical) return ExtendedErrorFor(meaning.critical);
  return meaning.error;
}

HostRefusal Refusal(int host_errno, Operation operation) {
  return {CodeOf(host_errno, operation), std::strerror(host_errno)};
}

// An ext directory read by hash reports hash positions as offsets, which lie far
// beyond the directory's size; read in place, every offset is a byte position in it.
DirectoryListing ExtListingByOffsets(int directory_fd) {
  struct stat st{};
  if (fstat(directory_fd, &st) != 0) return DirectoryListing::ByHash;
  const int fd = openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DirectoryListing::ByHash;
  const std::unique_ptr<DIR, int (*)(DIR*)> stream(fdopendir(fd), closedir);
  if (!stream) {
    close(fd);
    return DirectoryListing::ByHash;
  }
  while (const dirent* const entry = readdir(stream.get())) {
    if (entry->d_off < 0 || entry->d_off > st.st_size) return DirectoryListing::ByHash;
  }
  return DirectoryListing::InPlace;
}

DirectoryListing ExtListing(int directory_fd) {
  int flags = 0;
  if (ioctl(directory_fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_INDEX_FL) != 0) {
    return DirectoryListing::ByHash;
  }
  return ExtListingByOffsets(directory_fd);
}

}  // namespace

VolumeAnswer ExamineCurrentDirectory() {
  VolumeAnswer answer;
  const UniqueFd here(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!here) {
    answer.error = CodeOf(errno, Operation::List);
    return answer;
  }
  const FileSystemFacts* const file_system = FileSystemOf(here.get());
  if (file_system == nullptr) {
    answer.error = CodeOf(errno, Operation::List);
    return answer;
  }
  answer.facts.system = file_system->system;
  if (file_system->order == EntryOrder::ByHashUnlessInPlace) answer.facts.listing = ExtListing(here.get());
  return answer;
}

HostRefusal CheckCurrentDirectoryWritable() {
  if (faccessat(AT_FDCWD, ".", W_OK, AT_EACCESS) != 0) return Refusal(errno, Operation::Create);
  return {};
}

HostRefusal EnterDirectory(std::string_view path) {
  if (path.empty()) return Refusal(ENOENT, Operation::ChangeDirectory);
  const std::string host_path(path);
  ForgetHeldDirectories();  // they were found from the current directory
  if (chdir(host_path.c_str()) != 0) return Refusal(errno, Operation::ChangeDirectory);
  return {};
}

std::string CurrentDirectoryName() {
  std::array<char, 4096> buffer{};
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  return std::string(buffer.data());
}

}  // namespace kovalin::dos
