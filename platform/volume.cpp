#include "platform/volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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

// OpenZFS's magic number; the kernel headers do not carry it.
constexpr std::int64_t kZfsMagic = 0x2FC12FC1;

struct MagicRow {
  std::int64_t magic;
  FileSystem system;
};
constexpr MagicRow kMagics[] = {
    {MSDOS_SUPER_MAGIC, FileSystem::Fat},   {EXFAT_SUPER_MAGIC, FileSystem::Exfat},
    {FUSE_SUPER_MAGIC, FileSystem::Fuse},   {BTRFS_SUPER_MAGIC, FileSystem::Btrfs},
    {EXT4_SUPER_MAGIC, FileSystem::Ext},    {TMPFS_MAGIC, FileSystem::Tmpfs},
    {RAMFS_MAGIC, FileSystem::Ramfs},       {XFS_SUPER_MAGIC, FileSystem::Xfs},
    {F2FS_SUPER_MAGIC, FileSystem::F2fs},   {kZfsMagic, FileSystem::Zfs},
};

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

FileSystem FileSystemOfMagic(std::int64_t magic) {
  for (const MagicRow& row : kMagics) {
    if (row.magic == magic) return row.system;
  }
  return FileSystem::Other;
}

std::string_view FileSystemName(FileSystem system) {
  switch (system) {
    case FileSystem::Fat: return "FAT";
    case FileSystem::Exfat: return "exFAT";
    case FileSystem::Fuse: return "FUSE";
    case FileSystem::Btrfs: return "btrfs";
    case FileSystem::Ext: return "ext4";
    case FileSystem::Tmpfs: return "tmpfs";
    case FileSystem::Ramfs: return "ramfs";
    case FileSystem::Xfs: return "xfs";
    case FileSystem::F2fs: return "f2fs";
    case FileSystem::Zfs: return "zfs";
    case FileSystem::Other: break;
  }
  return "this file system";
}

VolumeAnswer ExamineCurrentDirectory() {
  VolumeAnswer answer;
  const UniqueFd here(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!here) {
    answer.error = CodeOf(errno, Operation::List);
    return answer;
  }
  struct statfs volume{};
  if (fstatfs(here.get(), &volume) != 0) {
    answer.error = CodeOf(errno, Operation::List);
    return answer;
  }
  answer.facts.system = FileSystemOfMagic(static_cast<std::int64_t>(volume.f_type));
  if (answer.facts.system == FileSystem::Ext) answer.facts.listing = ExtListing(here.get());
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
