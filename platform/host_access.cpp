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

// A host call's failure: its errno.
template <class T>
using HostResult = Expected<T, int>;

// The names of the file's extended attributes. A volume without them gives an empty
// list.
HostResult<std::vector<std::string>> ListAttributes(int fd) {
  std::vector<std::string> names;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0 && errno == ENOTSUP) return names;
    if (size < 0) return errno;
    if (size == 0) return names;
    std::string buffer(static_cast<std::size_t>(size), '\0');
    const ssize_t got = flistxattr(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == ERANGE) continue;  // grew in between
      return errno;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::string name(buffer.c_str() + at);
      at += name.size() + 1;
      if (!name.empty()) names.push_back(name);
    }
    return names;
  }
  return ERANGE;
}

// The value of one attribute.
HostResult<std::string> ReadAttribute(int fd, const std::string& name) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return errno;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno != ERANGE) return errno;
  }
  return ERANGE;
}

// An attribute this process can set on a file it owns.
bool SettableByOwner(std::string_view name) {
  return StartsWith(name, "user.") || StartsWith(name, "system.posix_acl_");
}

// Step 1: owner and group: which of the two the copy has, or the host errno of a real
// failure.
struct OwnerKept {
  bool owner = false;
  bool group = false;
};
HostResult<OwnerKept> KeepOwner(int copy_fd, const struct stat& source, const struct stat& copy) {
  OwnerKept kept{copy.st_uid == source.st_uid, copy.st_gid == source.st_gid};
  if (kept.owner && kept.group) return kept;
  if (fchown(copy_fd, source.st_uid, source.st_gid) == 0) return OwnerKept{true, true};
  if (!IsNotPermitted(errno)) return errno;
  // Not allowed to give the file away: the group may still be one of ours.
  if (!kept.group && fchown(copy_fd, static_cast<uid_t>(-1), source.st_gid) == 0) {
    kept.group = true;
  } else if (!kept.group && !IsNotPermitted(errno)) {
    return errno;
  }
  return kept;
}

// Step 2: the source's extended attributes, and none that the copy inherited (a
// directory's default ACL) beyond them. Returns the errno of a real failure, else 0.
int KeepAttributes(int source_fd, int copy_fd, AccessReport& report) {
  const HostResult<std::vector<std::string>> listed = ListAttributes(source_fd);
  KOVALIN_TRY(listed);
  const HostResult<std::vector<std::string>> present = ListAttributes(copy_fd);
  KOVALIN_TRY(present);
  const std::vector<std::string>& wanted = listed.value();
  for (const std::string& name : wanted) {
    const HostResult<std::string> value = ReadAttribute(source_fd, name);
    if (!value.ok()) {
      if (value.error() == ENODATA) continue;  // removed in between
      if (IsNotPermitted(value.error())) {
        report.not_kept |= not_kept::Attributes;
        report.attributes.push_back(name);
        continue;
      }
      return value.error();
    }
    if (fsetxattr(copy_fd, name.c_str(), value.value().data(), value.value().size(), 0) == 0)
      continue;
    if (!IsNotPermitted(errno)) return errno;
    report.not_kept |= not_kept::Attributes;
    report.attributes.push_back(name);
  }
  for (const std::string& name : present.value()) {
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
  const HostResult<OwnerKept> kept = KeepOwner(copy_fd, source, copy);
  if (!kept.ok()) return HostError(kept.error(), Operation::Attributes);
  const bool owner_kept = kept.value().owner;
  const bool group_kept = kept.value().group;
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
  const HostResult<std::vector<std::string>> names = ListAttributes(fd);
  if (!names.ok()) return ExtraAttributes::Settable;  // the copy will tell
  for (const std::string& name : names.value()) {
    if (!SettableByOwner(name)) return ExtraAttributes::NotSettable;
  }
  return ExtraAttributes::Settable;
}

}  // namespace kovalin::dos::host_access
