#pragma once
// The host side of a copy that keeps what is not its data: permission bits, owner,
// group, extended attributes and holes. Used by the file services only.
#include <sys/stat.h>

#include <cstdint>

#include "platform/files.h"

namespace kovalin::dos::host_access {

// The process's effective user.
uid_t EffectiveUser();

// Whether the file's volume keeps owners and permission bits per file (PosixAccess in
// the file-system table). FAT and exFAT (and FUSE volumes, which show one owner and
// mode for all) do not: there a copy is made exactly as DOS makes it, and a mode change
// would become an attribute bit.
bool KeepsPosixAccess(int fd);

// Pure: the permission bits a copy is created with, no more than its source's owner
// bits (the process owns the new file until it is given away).
unsigned CreationMode(const struct stat& source);

// Pure: fewer blocks than the size needs means holes.
bool IsSparse(const struct stat& st);

// Pure: the bits a copy ends with once it is known what could not be kept. A set-id
// bit goes with an owner or group that did not come along; a group that did not come
// along gets no more than everyone else.
mode_t FinalMode(mode_t source_mode, bool owner_kept, bool group_kept);

// See KeepHostAccess in files.h; for a copy on a volume that keeps POSIX access, with
// `source` the source's status.
DosError Keep(int source_fd, const struct stat& source, int copy_fd, AccessReport& report);

// See ExamineForCopy in files.h: what the entry's lstat and its directory's volume
// tell. Attributes are Unknown where they must be read (an unprivileged process on a
// volume with POSIX permissions): AttributesOf then reads them from the open file.
CopyFacts Facts(int directory_fd, const struct stat& st);
ExtraAttributes AttributesOf(int fd);

}  // namespace kovalin::dos::host_access
