// 4Eh/4Fh: a directory's entries in the order the file system lists them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/files.h"
#include "platform/name_lookup.h"

namespace kovalin::dos {

// Entries are neither sorted nor filtered beyond "." and "..". A read that fails midway passes the
// entries gathered so far along with the error.
Result<std::vector<DirectoryEntry>> ListDirectory(std::string_view directory) {
  std::string host_name = ".";
  if (!directory.empty() && directory != ".") {
    Result<HostName> parsed = ParseDosName(directory);
    KOVALIN_TRY(parsed);
    host_name = JoinHostName(parsed.value());
  }
  const int fd = OpenBeneath(AT_FDCWD, host_name, O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    return ValueFailure<std::vector<DirectoryEntry>>(errno, Operation::Resolve, {});
  }
  // Once fdopendir succeeds the stream owns fd and closedir closes it; on failure fd is still ours
  // and is closed by hand, with errno saved first because close may change it.
  const std::unique_ptr<DIR, int (*)(DIR*)> stream(fdopendir(fd), closedir);
  if (!stream) {
    const int saved = errno;
    close(fd);
    return ValueFailure<std::vector<DirectoryEntry>>(saved, Operation::List, {});
  }

  std::vector<DirectoryEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart; the
    // fstatat below may leave a stale value from the previous round.
    errno = 0;
    const dirent* const entry = readdir(stream.get());
    if (entry == nullptr) {
      if (errno != 0) return ValueFailure(errno, Operation::List, std::move(entries));
      return entries;
    }
    const std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    unsigned char type = entry->d_type;
    // Some file systems leave d_type unset. The link itself is examined, not its target, so a link
    // to a folder becomes Other, as it does with DT_LNK; a failed fstatat also gives Other.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (fstatat(dirfd(stream.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
      }
    }
    DirectoryEntry out;
    out.name = std::string(entry_name);
    out.kind = type == DT_REG   ? EntryKind::File
               : type == DT_DIR ? EntryKind::Directory
                                : EntryKind::Other;
    entries.push_back(std::move(out));
  }
}

}  // namespace kovalin::dos
