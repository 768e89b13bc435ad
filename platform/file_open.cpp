// The file services that open a handle: open, create, create new, open for append,
// and what a copy takes over from its source.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/host_access.h"
#include "platform/name_lookup.h"

namespace kovalin::dos {
namespace {

// What a create does when the name is taken by a file: empty and reuse it (3Ch) or
// refuse (5Bh).
enum class IfExists { Replace, Refuse };

// The source of a copy as the create sees it: how much access the new file may have,
// and whether zeros are to stay holes. On a volume with POSIX permissions: the source's
// owner bits at most, and holes where the source has them. Elsewhere (FAT) the create
// is DOS's own.
struct CopySource {
  unsigned mode = 0666;
  handles::Zeros zeros = handles::Zeros::Written;
};

// The source's status as its handle saw it at the open, or as it is now.
bool SourceStatus(const handles::Slot& source, struct stat& st) {
  if (source.at_open) {
    st = *source.at_open;
    return true;
  }
  return fstat(source.file.get(), &st) == 0;
}

Result<CopySource> CopySourceOf(Handle copy_of) {
  handles::Slot* const source = handles::Lookup(copy_of);
  if (source == nullptr) return DosError::InvalidHandle;
  CopySource out;
  if (!handles::KeepsPosixAccess(*source)) return out;
  struct stat st {};
  if (!SourceStatus(*source, st)) return HostError(errno, Operation::Create);
  out.mode = host_access::CreationMode(st);
  if (host_access::IsSparse(st)) out.zeros = handles::Zeros::LeftAsHoles;
  return out;
}

Result<Handle> CreateFile(std::string_view name, std::uint8_t attribute, IfExists if_exists,
                          Handle copy_of) {
  Located at = Locate(name);
  if (at.failed()) return at.FailureAs(kNoHandle);
  unsigned mode = (attribute & attr::ReadOnly) != 0 ? 0444 : 0666;
  handles::Zeros zeros = handles::Zeros::Written;
  if (copy_of != kNoHandle) {
    const Result<CopySource> source = CopySourceOf(copy_of);
    KOVALIN_TRY(source);
    mode &= source.value().mode;
    zeros = source.value().zeros;
  }
  const auto allocate = [&](UniqueFd fd, std::optional<dev_t> device) -> Result<Handle> {
    const Result<Handle> handle = handles::Allocate(std::move(fd), handles::Access::ReadWrite,
                                                    at.directory, HeldFileSystem(at, device));
    if (handle.ok()) handles::Lookup(handle.value())->zeros = zeros;
    return handle;
  };

  // Never truncate before the name is known to be a writable regular file: first try to
  // make a new entry; only an existing one is checked and then emptied. A few tries
  // cover a name that comes or goes between the steps.
  for (int attempt = 0; attempt < 4; ++attempt) {
    UniqueFd fd(OpenRegular(at, O_RDWR | O_CREAT | O_EXCL, mode));
    if (fd) return allocate(std::move(fd), std::nullopt);
    if (errno != EEXIST || if_exists == IfExists::Refuse)
      return HandleFailure(errno, Operation::Create);

    struct stat st {};
    if (!StatEntry(at, st)) {
      if (errno == ENOENT) continue;
      return HandleFailure(errno, Operation::Create);
    }
    // Checked before opening, so that no device or FIFO is ever opened for writing.
    if (!S_ISREG(st.st_mode) || IsReadOnly(st)) return DosError::AccessDenied;
    fd = UniqueFd(OpenRegular(at, O_RDWR, 0));
    if (!fd) {
      if (errno == ENOENT) continue;
      return HandleFailure(errno, Operation::Create);
    }
    if (fstat(fd.get(), &st) != 0) return HandleFailure(errno, Operation::Create);
    if (IsReadOnly(st)) return DosError::AccessDenied;
    // A file with another name as well (a hard link) is never emptied through this one:
    // that would change the other file too. The open file is what was checked.
    if (st.st_nlink > 1) return DosError::AccessDenied;
    if (ftruncate(fd.get(), 0) != 0) return HandleFailure(errno, Operation::Create);
    return allocate(std::move(fd), st.st_dev);
  }
  return DosError::AccessDenied;
}

}  // namespace

// Every mode opens for reading only. The sharing part (deny write, deny none) is not
// enforced: the host has no mandatory sharing, and the program is the only user.
Result<Handle> Open(std::string_view name, OpenMode /*mode*/) {
  Located at = Locate(name);
  if (at.failed()) return at.FailureAs(kNoHandle);
  struct stat st {};
  if (!StatEntry(at, st)) return HandleFailure(errno, Operation::Open);
  // Refused before the open, so that opening a device or FIFO never happens at all.
  if (!S_ISREG(st.st_mode)) return DosError::AccessDenied;
  UniqueFd fd(OpenRegular(at, O_RDONLY, 0, &st));
  if (!fd) return HandleFailure(errno, Operation::Open);
  const Result<Handle> handle = handles::Allocate(std::move(fd), handles::Access::Read,
                                                  at.directory, HeldFileSystem(at, st.st_dev));
  if (handle.ok()) handles::Lookup(handle.value())->at_open = st;
  return handle;
}

Result<Handle> Create(std::string_view name, std::uint8_t attribute, Handle copy_of) {
  return CreateFile(name, attribute, IfExists::Replace, copy_of);
}

Result<Handle> CreateNew(std::string_view name, std::uint8_t attribute, Handle copy_of) {
  return CreateFile(name, attribute, IfExists::Refuse, copy_of);
}

DosError KeepHostAccess(Handle source, Handle copy, AccessReport& report) {
  handles::Slot* const from = handles::Lookup(source);
  handles::Slot* const to = handles::Lookup(copy);
  if (from == nullptr || to == nullptr) return DosError::InvalidHandle;
  handles::FlushKeepingError(*to);
  report = {};
  if (!handles::KeepsPosixAccess(*to)) return DosError::None;
  struct stat source_status {};
  if (!SourceStatus(*from, source_status)) return HostError(errno, Operation::Attributes);
  return host_access::Keep(from->file.get(), source_status, to->file.get(), report);
}

Result<CopyFacts> ExamineForCopy(std::string_view name) {
  const Located at = Locate(name);
  if (at.failed()) return at.FailureAs(CopyFacts{});
  struct stat st {};
  if (!StatEntry(at, st)) return ValueFailure(errno, Operation::Attributes, CopyFacts{});
  if (!S_ISREG(st.st_mode)) return DosError::AccessDenied;
  CopyFacts facts = host_access::Facts(at.fd(), st);
  if (facts.attributes == ExtraAttributes::Unknown) {
    const UniqueFd fd(OpenBeneath(at.fd(), at.name.last, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!fd) return ValueFailure(errno, Operation::Attributes, CopyFacts{});
    facts.attributes = host_access::AttributesOf(fd.get());
  }
  return facts;
}

// Writes through it go to the end of the file, whatever the position.
Result<Handle> OpenForAppend(std::string_view name) {
  Located at = Locate(name);
  if (at.failed()) return at.FailureAs(kNoHandle);
  UniqueFd fd(OpenRegular(at, O_WRONLY | O_APPEND, 0));
  if (!fd) return HandleFailure(errno, Operation::Open);
  return handles::Allocate(std::move(fd), handles::Access::ReadWrite, at.directory);
}

}  // namespace kovalin::dos
