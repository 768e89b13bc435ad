// The table from host errno to DOS error or critical-error code, by the operation that
// failed.
#include "platform/host_errors.h"

#include <cerrno>
#include <optional>

#include "platform/critical.h"

namespace kovalin::dos {
namespace {

using Kind = ErrnoMeaning::Kind;

struct Row {
  int host_errno;
  std::optional<Operation> only_in;  // empty: any operation
  ErrnoMeaning meaning;
};

constexpr ErrnoMeaning Plain(DosError e) { return {Kind::Error, e, CriticalCode::GeneralFailure}; }
constexpr ErrnoMeaning Critical(CriticalCode c) { return {Kind::Critical, DosError::None, c}; }
constexpr ErrnoMeaning kDiskFull{Kind::DiskFull, DosError::AccessDenied,
                                 CriticalCode::GeneralFailure};

// First matching row wins, so a row for one operation stands before the general one.
constexpr Row kTable[] = {
    // Missing names. Every service looks up the directory part first, so ENOENT there
    // means the path is missing (3) and ENOENT at the last component the file (2).
    {ENOENT, Operation::Resolve, Plain(DosError::PathNotFound)},
    {ENOENT, Operation::ChangeDirectory, Plain(DosError::PathNotFound)},
    {ENOENT, std::nullopt, Plain(DosError::FileNotFound)},
    {ENOTDIR, std::nullopt, Plain(DosError::PathNotFound)},
    {ENAMETOOLONG, std::nullopt, Plain(DosError::PathNotFound)},
    // A file system that cannot rename without replacing (RENAME_NOREPLACE refused)
    // gives 1, which no other rename failure gives: the caller can copy instead.
    {EINVAL, Operation::Rename, Plain(DosError::InvalidFunction)},
    {ENOSYS, std::nullopt, Plain(DosError::InvalidFunction)},
    {EOPNOTSUPP, std::nullopt, Plain(DosError::InvalidFunction)},
    // A control call the file system does not know (a FAT ioctl elsewhere).
    {ENOTTY, std::nullopt, Plain(DosError::InvalidFunction)},
    // A name the volume cannot hold (vfat refuses "?" and the like).
    {EINVAL, std::nullopt, Plain(DosError::PathNotFound)},
    {EMFILE, std::nullopt, Plain(DosError::TooManyOpenFiles)},
    {ENFILE, std::nullopt, Plain(DosError::TooManyOpenFiles)},
    {EACCES, std::nullopt, Plain(DosError::AccessDenied)},
    {EPERM, std::nullopt, Plain(DosError::AccessDenied)},
    {EISDIR, std::nullopt, Plain(DosError::AccessDenied)},
    // A symbolic link is never followed: to DOS it is a name that is not a file.
    {ELOOP, std::nullopt, Plain(DosError::AccessDenied)},
    // DOS rename and make-directory answer an existing name with 5; create-new with 80.
    {EEXIST, Operation::Rename, Plain(DosError::AccessDenied)},
    {EEXIST, Operation::MakeDirectory, Plain(DosError::AccessDenied)},
    {EEXIST, std::nullopt, Plain(DosError::FileExists)},
    {ENOTEMPTY, std::nullopt, Plain(DosError::AccessDenied)},
    {EBUSY, std::nullopt, Plain(DosError::AccessDenied)},
    // An escape from beneath the current directory during the lookup.
    {EXDEV, Operation::Resolve, Plain(DosError::AccessDenied)},
    {EXDEV, std::nullopt, Plain(DosError::NotSameDevice)},
    // A valid DOS handle whose host file was not opened for this direction.
    {EBADF, Operation::Read, Plain(DosError::AccessDenied)},
    {EBADF, Operation::Write, Plain(DosError::AccessDenied)},
    {EBADF, std::nullopt, Plain(DosError::InvalidHandle)},
    // DOS shows a full disk as a short write. Elsewhere (a full directory) it is 5.
    {ENOSPC, Operation::Write, kDiskFull},
    {EDQUOT, Operation::Write, kDiskFull},
    {EFBIG, Operation::Write, kDiskFull},
    {ENOSPC, std::nullopt, Plain(DosError::AccessDenied)},
    {EDQUOT, std::nullopt, Plain(DosError::AccessDenied)},
    {EFBIG, std::nullopt, Plain(DosError::AccessDenied)},
    {EAGAIN, std::nullopt, Plain(DosError::SharingViolation)},
    {ETXTBSY, std::nullopt, Plain(DosError::SharingViolation)},
    {ENOMEM, std::nullopt, Plain(DosError::InsufficientMemory)},
    // What DOS raises through INT 24h.
    {EROFS, std::nullopt, Critical(CriticalCode::WriteProtect)},
    {ENXIO, std::nullopt, Critical(CriticalCode::DriveNotReady)},
    {ENODEV, std::nullopt, Critical(CriticalCode::DriveNotReady)},
    {ENOMEDIUM, std::nullopt, Critical(CriticalCode::DriveNotReady)},
    {EMEDIUMTYPE, std::nullopt, Critical(CriticalCode::UnknownMedia)},
    {EIO, Operation::Read, Critical(CriticalCode::ReadFault)},
    {EIO, Operation::Write, Critical(CriticalCode::WriteFault)},
    {EIO, Operation::Commit, Critical(CriticalCode::WriteFault)},  // commit writes
    {EIO, std::nullopt, Critical(CriticalCode::GeneralFailure)},
    {EUCLEAN, std::nullopt, Critical(CriticalCode::GeneralFailure)},
};

}  // namespace

ErrnoMeaning Classify(int host_errno, Operation operation) {
  for (const Row& row : kTable) {
    if (row.host_errno != host_errno) continue;
    if (row.only_in && *row.only_in != operation) continue;
    return row.meaning;
  }
  return Plain(DosError::AccessDenied);
}

DosError HostError(int host_errno, Operation operation) {
  const ErrnoMeaning meaning = Classify(host_errno, operation);
  switch (meaning.kind) {
    case Kind::Error: return meaning.error;
    case Kind::DiskFull: return DosError::AccessDenied;
    case Kind::Critical: break;
  }
  if (RaiseCriticalError(meaning.critical) == CriticalAction::Ignore) return DosError::None;
  return ExtendedErrorFor(meaning.critical);
}

}  // namespace kovalin::dos
