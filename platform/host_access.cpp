// A copy's permission bits, owner, group, extended attributes and holes carried over
// from its source as far as the host allows.
#include "platform/host_access.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_systems.h"
#include "platform/host_errors.h"

namespace kovalin::dos::host_access {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Refusals that mean "not for this process or this volume", not a failing disk.
bool IsNotPermitted(int e) { return e == EPERM || e == EACCES || e == ENOTSUP || e == ENODATA; }

bool IsPrivileged() { return EffectiveUser() == 0; }

bool InGroup(gid_t gid) {
  if (getegid() == gid) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// The names of the file's extended attributes; false with errno set on failure. A
// volume without them gives an empty list.
bool ListAttributes(int fd, std::vector<std::string>& names) {
  names.clear();
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    if (size == 0) return true;
    std::string buffer(static_cast<std::size_t>(size), '\0');
    const ssize_t got = flistxattr(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == ERANGE) continue;  // grew in between
      return false;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::string name(buffer.c_str() + at);
      at += name.size() + 1;
      if (!name.empty()) names.push_back(name);
    }
    return true;
  }
  errno = ERANGE;
  return false;
}

// The value of one attribute; false with errno set on failure.
bool ReadAttribute(int fd, const std::string& name, std::string& value) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  errno = ERANGE;
  return false;
}

// An attribute this process can set on a file it owns.
bool SettableByOwner(std::string_view name) {
  return StartsWith(name, "user.") || StartsWith(name, "system.posix_acl_");
}

// Step 1: owner and group. Returns the host errno of a real failure, else 0.
int KeepOwner(int copy_fd, const struct stat& source, const struct stat& copy, bool& owner_kept,
              bool& group_kept) {
  owner_kept = copy.st_uid == source.st_uid;
  group_kept = copy.st_gid == source.st_gid;
  if (owner_kept && group_kept) return 0;
  if (fchown(copy_fd, source.st_uid, source.st_gid) == 0) {
    owner_kept = group_kept = true;
    return 0;
  }
  if (!IsNotPermitted(errno)) return errno;
  // Not allowed to give the file away: the group may still be one of ours.
  if (!group_kept && fchown(copy_fd, static_cast<uid_t>(-1), source.st_gid) == 0) {
    group_kept = true;
  } else if (!group_kept && !IsNotPermitted(errno)) {
    return errno;
  }
  return 0;
}

// Step 2: the source's extended attributes, and none that the copy inherited (a
// directory's default ACL) beyond them. Returns the errno of a real failure, else 0.
int KeepAttributes(int source_fd, int copy_fd, AccessReport& report) {
  std::vector<std::string> wanted;
  std::vector<std::string> present;
  if (!ListAttributes(source_fd, wanted)) return errno;
  if (!ListAttributes(copy_fd, present)) return errno;
  for (const std::string& name : wanted) {
    std::string value;
    if (!ReadAttribute(source_fd, name, value)) {
      if (errno == ENODATA) continue;  // removed in between
      if (IsNotPermitted(errno)) {
        report.not_kept |= not_kept::Attributes;
        report.attributes.push_back(name);
        continue;
      }
      return errno;
    }
    if (fsetxattr(copy_fd, name.c_str(), value.data(), value.size(), 0) == 0) continue;
    if (!IsNotPermitted(errno)) return errno;
    report.not_kept |= not_kept::Attributes;
    report.attributes.push_back(name);
  }
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
    // Labels the kernel gives every new file (security.*) stay; what it inherited
    // from the directory goes, so that no ACL grants more than the source's does.
    if (!SettableByOwner(name)) continue;
    if (fremovexattr(copy_fd, name.c_str()) != 0 && errno != ENODATA) return errno;
  }
  return 0;
}

}  // namespace

uid_t EffectiveUser() {
  // A run never changes its user, so the kernel is asked once.
  static const uid_t user = geteuid();
  return user;
}

bool KeepsPosixAccess(int fd) {
  const FileSystemFacts* const facts = FileSystemOf(fd);
  return facts != nullptr && facts->access == PosixAccess::Kept;
}

unsigned CreationMode(const struct stat& source) {
  return static_cast<unsigned>(source.st_mode) & 0700u;
}

bool IsSparse(const struct stat& st) {
  return st.st_size > 0 && static_cast<long long>(st.st_blocks) * 512 < st.st_size;
}

mode_t FinalMode(mode_t source_mode, bool owner_kept, bool group_kept) {
  mode_t mode = source_mode & 07777;
  if (!owner_kept) mode &= ~static_cast<mode_t>(S_ISUID);
  if (!group_kept) {
    mode &= ~static_cast<mode_t>(S_ISGID);
    const mode_t others = mode & 07;
    mode = (mode & ~static_cast<mode_t>(070)) | (mode & (others << 3));
  }
  return mode;
}

DosError Keep(int source_fd, const struct stat& source, int copy_fd, AccessReport& report) {
  report = {};
  struct stat copy {};
  if (fstat(copy_fd, &copy) != 0) return HostError(errno, Operation::Attributes);
  // Owner first (a change of owner clears set-id bits and file capabilities), then
  // the attributes (an ACL sets the group bits), then the mode, which ends it.
  bool owner_kept = false;
  bool group_kept = false;
  if (const int e = KeepOwner(copy_fd, source, copy, owner_kept, group_kept); e != 0) {
    return HostError(e, Operation::Attributes);
  }
  if (const int e = KeepAttributes(source_fd, copy_fd, report); e != 0) {
    return HostError(e, Operation::Attributes);
  }
  const mode_t mode = FinalMode(source.st_mode, owner_kept, group_kept);
  if (!group_kept) report.not_kept |= not_kept::Group;
  if ((source.st_mode & ~mode & S_ISUID) != 0) report.not_kept |= not_kept::SetUserId;
  if ((source.st_mode & ~mode & S_ISGID) != 0) report.not_kept |= not_kept::SetGroupId;
  if (fchmod(copy_fd, mode) != 0) return HostError(errno, Operation::Attributes);
  return DosError::None;
}

CopyFacts Facts(int directory_fd, const struct stat& st) {
  CopyFacts facts;
  facts.links = static_cast<std::uint32_t>(st.st_nlink);
  // DOS read-only: no write permission bit at all (on FAT the attribute shows so).
  if ((st.st_mode & 0222) == 0) facts.writability = Writability::ReadOnly;
  if (IsPrivileged() || !KeepsPosixAccess(directory_fd)) return facts;
  if (st.st_uid != EffectiveUser() || !InGroup(st.st_gid)) facts.ownership = Ownership::NotSettable;
  facts.attributes = ExtraAttributes::Unknown;
  return facts;
}

ExtraAttributes AttributesOf(int fd) {
  std::vector<std::string> names;
  if (!ListAttributes(fd, names)) return ExtraAttributes::Settable;  // the copy will tell
  for (const std::string& name : names) {
    if (!SettableByOwner(name)) return ExtraAttributes::NotSettable;
  }
  return ExtraAttributes::Settable;
}

}  // namespace kovalin::dos::host_access
