// The volume of the current directory examined: its file system's row, its mount, its
// free space, and where its listing of entries comes from.
#include "platform/volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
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
  // Classify gives either a plain DOS error or a critical one; the critical kind is translated to
  // its extended error code so that callers get a DosError in both cases.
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
  // Each failure to look answers ByHash, so InPlace is reported only after the offsets have been
  // read.
  struct stat st {};
  if (fstat(directory_fd, &st) != 0) return DirectoryListing::ByHash;
  // Opening "." anew gives a separate read position. A dup of `directory_fd` would share its
  // offset, and reading here would move the caller's.
  const int fd = openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DirectoryListing::ByHash;
  const std::unique_ptr<DIR, int (*)(DIR*)> stream(fdopendir(fd), closedir);
  if (!stream) {
    // fdopendir takes over the descriptor only when it succeeds; after a failure it is still ours
    // to close.
    close(fd);
    return DirectoryListing::ByHash;
  }
  while (const dirent* const entry = readdir(stream.get())) {
    // An offset equal to the size is allowed because d_off points past its entry: in a 4096-byte
    // directory read in place, the last entry reports 4096. A hash position such as 300000000 is
    // far above that and settles the answer at once.
    if (entry->d_off < 0 || entry->d_off > st.st_size) return DirectoryListing::ByHash;
  }
  return DirectoryListing::InPlace;
}

DirectoryListing ExtListing(int directory_fd) {
  int flags = 0;
  // The index flag settles the matter without reading entries. A clear flag or a failed ioctl
  // proves nothing, so the offsets decide then.
  if (ioctl(directory_fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_INDEX_FL) != 0) {
    return DirectoryListing::ByHash;
  }
  return ExtListingByOffsets(directory_fd);
}

}  // namespace

Result<VolumeFacts> ExamineCurrentDirectory() {
  // One descriptor serves both the file-system lookup and the listing test, so both describe the
  // same directory.
  const UniqueFd here(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!here) return CodeOf(errno, Operation::List);
  const FileSystemFacts* const file_system = FileSystemOf(here.get());
  if (file_system == nullptr) return CodeOf(errno, Operation::List);
  VolumeFacts facts;
  facts.system = file_system->system;
  // For other orders `listing` keeps its default, NotAsked.
  if (file_system->order == EntryOrder::ByHashUnlessInPlace) facts.listing = ExtListing(here.get());
  return facts;
}

Result<FreeSpace> FreeSpaceHere() {
  struct statvfs volume {};
  if (statvfs(".", &volume) != 0) return CodeOf(errno, Operation::List);
  // statvfs counts blocks in f_frsize units; f_bsize stands in when that field is zero.
  const std::uint64_t fragment = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
  // The values are unsigned, so a free count above the total would wrap to a huge number; it is
  // taken as 0 used instead.
  const std::uint64_t used =
      volume.f_blocks > volume.f_bfree ? volume.f_blocks - volume.f_bfree : 0;
  // With 4096-byte fragments, 1000 blocks, 400 free and 300 available, this gives 1228800 bytes of
  // room and 2457600 used. The two need not add up to the volume, since f_bavail leaves out blocks
  // reserved for root.
  return FreeSpace{static_cast<std::uint64_t>(volume.f_bavail) * fragment,
                   volume.f_bsize != 0 ? volume.f_bsize : fragment, used * fragment};
}

HostRefusal CheckCurrentDirectoryWritable() {
  if (faccessat(AT_FDCWD, ".", W_OK, AT_EACCESS) != 0) return Refusal(errno, Operation::Create);
  return {};
}

HostRefusal EnterDirectory(std::string_view path) {
  // Gives an empty name the refusal chdir itself would give.
  if (path.empty()) return Refusal(ENOENT, Operation::ChangeDirectory);
  const std::string host_path(path);
  ForgetHeldDirectories();  // they were found from the current directory
  if (chdir(host_path.c_str()) != 0) return Refusal(errno, Operation::ChangeDirectory);
  return {};
}

namespace {

enum class Links { Followed, Refused };

// Shared body of the two public readers, which differ only in how the file is opened. Callers must
// look at `refusal` before using the rest: when a read fails or the limit is passed midway,
// `bytes` still holds what was read so far.
HostFile ReadFile(std::string_view path, std::size_t limit, Links links) {
  HostFile out;
  const std::string host_path(path);
  const auto open_file = [&](int flags) {
    return links == Links::Followed ? open(host_path.c_str(), flags | O_CLOEXEC)
                                    : OpenBeneath(AT_FDCWD, host_path, flags);
  };
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the type check below then
  // refuses it. Linux answers O_NOATIME with EPERM when the process neither owns the file nor has
  // the privilege, so that case is tried again without it.
  int fd = open_file(O_RDONLY | O_NONBLOCK | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = open_file(O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    out.refusal = Refusal(errno, Operation::Open);
    return out;
  }
  const UniqueFd file(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    out.refusal = Refusal(errno, Operation::Attributes);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.refusal = Refusal(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, Operation::Open);
    return out;
  }
  // Refuses an oversized file before reading it. A size equal to `limit` passes.
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    out.refusal = Refusal(EFBIG, Operation::Read);
    return out;
  }
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      out.refusal = Refusal(errno, Operation::Read);
      return out;
    }
    if (got == 0) break;
    out.bytes.append(buffer.data(), static_cast<std::size_t>(got));
    // Checked again because st_size can be wrong by now: the file may have grown, or, as in /proc,
    // report 0. At most one buffer beyond the limit is held in memory.
    if (out.bytes.size() > limit) {
      out.refusal = Refusal(EFBIG, Operation::Read);
      return out;
    }
  }
  // "list.m3u" gives ".", "/list.m3u" gives "/", and "a/b/list.m3u" gives "a/b". The root needs
  // its own case, since cutting at position 0 would leave an empty name.
  const std::size_t slash = host_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : host_path.substr(0, slash);
  // Resolves the folder, not the file, so a playlist that is itself a link counts as lying where
  // the link lies. With a null buffer realpath allocates the result, which is copied and freed
  // below.
  char* const resolved = realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) {
    out.refusal = Refusal(errno, Operation::Resolve);
    return out;
  }
  out.folder = resolved;
  std::free(resolved);
  return out;
}

}  // namespace

HostFile ReadHostFile(std::string_view path, std::size_t limit) {
  return ReadFile(path, limit, Links::Followed);
}

HostFile ReadFileBeneath(std::string_view path, std::size_t limit) {
  return ReadFile(path, limit, Links::Refused);
}

std::string CurrentDirectoryName() {
  std::array<char, 4096> buffer{};
  // A name that does not fit in the buffer with its terminating null makes getcwd fail, and the
  // result is then empty rather than cut short.
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  return std::string(buffer.data());
}

}  // namespace kovalin::dos
