// The file service routines (copy, delete, rename, commit, exists), each under its own
// critical-error trap, reporting through its error code and never printing or prompting.
#include "filesvc/filesvc.h"

#include <array>
#include <cstddef>
#include <span>
#include <utility>

#include "filesvc/to_asciiz.h"
#include "filesvc/trap.h"
#include "platform/files.h"

namespace kovalin {
namespace {

using dos::DosError;
using filesvc::Trap;

constexpr std::size_t kCopyBufferSize = 2048;

// Static, zero at start, shared by all routines (which are therefore not re-entrant).
std::array<char, filesvc::kNameBufferSize> name_buffer{};
std::array<char, filesvc::kNameBufferSize> destination_name_buffer{};
std::array<std::byte, kCopyBufferSize> copy_buffer{};
std::uint16_t kept_time = 0;
std::uint16_t kept_date = 0;
CopyWatcher copy_watcher = nullptr;
void* copy_watcher_context = nullptr;

// The version decides whether sharing modes exist (DOS 3 and later).
dos::OpenMode PickOpenMode(dos::OpenMode with_sharing) {
  return dos::GetVersion().major < 3 ? dos::OpenMode::ReadCompatibility : with_sharing;
}

ErrorCode ToErrorCode(DosError e) { return static_cast<ErrorCode>(dos::Code(e)); }

// The copy itself, from the name checks to the last close; the caller holds the trap
// around it, so every DOS call in here is covered.
DosError CopyUnderTrap(const Trap& trap, const std::string& source, const std::string& destination,
                       CreateDisposition disposition, CopyCommit commit,
                       dos::AccessReport& not_kept, CopyReport* report) {
  // An empty name never reaches DOS.
  if (source.empty()) return DosError::FileNotFound;
  const std::string_view source_name = filesvc::ToAsciiz(source, name_buffer);
  if (destination.empty()) return DosError::FileNotFound;
  const std::string_view destination_name = filesvc::ToAsciiz(destination, destination_name_buffer);

  const dos::OpenMode mode = PickOpenMode(dos::OpenMode::ReadDenyWrite);
  const dos::Result<dos::Handle> opened = dos::Open(source_name, mode);
  if (const DosError e = trap.Check(opened.error()); e != DosError::None) return e;
  dos::OpenedHandle source_file(opened.value());
  const dos::Handle source_handle = source_file.get();
  if (report != nullptr)
    report->source_at_open = dos::GetHandleState(source_handle, dos::StateAt::Open);

  const dos::Result<dos::PackedDateTime> stamp = dos::GetFileDateTime(source_handle);
  if (const DosError e = trap.Check(stamp.error()); e != DosError::None) return e;
  kept_time = stamp.value().time;
  kept_date = stamp.value().date;

  // Attribute 0, as DOS creates it; the source's handle keeps the copy's host access
  // no wider than the source's own.
  const dos::Result<dos::Handle> created = disposition == CreateDisposition::New
                                               ? dos::CreateNew(destination_name, 0, source_handle)
                                               : dos::Create(destination_name, 0, source_handle);
  if (const DosError e = trap.Check(created.error()); e != DosError::None) return e;
  // Declared after the source, so that a failure closes the destination first.
  dos::OpenedHandle destination_file(created.value());
  const dos::Handle destination_handle = destination_file.get();
  if (report != nullptr) report->destination = CopyReport::Destination::Made;

  std::uint64_t written = 0;
  for (;;) {
    const dos::Result<std::uint16_t> got = dos::Read(source_handle, copy_buffer);
    if (const DosError e = trap.Check(got.error()); e != DosError::None) return e;
    const std::uint16_t count = got.value();
    if (count == 0) break;
    const dos::Result<std::uint16_t> put =
        dos::Write(destination_handle, std::span<const std::byte>(copy_buffer).first(count));
    const DosError e = trap.Check(put.error());
    if (e != DosError::None || put.value() < count)
      return e != DosError::None ? e : DosError::InsufficientDiskSpace;
    written += count;
    if (copy_watcher != nullptr) copy_watcher(copy_watcher_context, written);
    // A short read marks the end of the file.
    if (count != kCopyBufferSize) break;
  }

  // After the last write, which would clear set-id bits.
  if (const DosError e =
          trap.Check(dos::KeepHostAccess(source_handle, destination_handle, not_kept));
      e != DosError::None) {
    return e;
  }
  // A copy that does not carry its source's date is not the file: it fails as a copy.
  if (const DosError e =
          trap.Check(dos::SetFileDateTime(destination_handle, {kept_time, kept_date}));
      e != DosError::None) {
    return e;
  }
  if (commit == CopyCommit::Destination) {
    if (const DosError e = trap.Check(dos::Commit(destination_handle)); e != DosError::None)
      return e;
  }
  const DosError closed = destination_file.Close();
  // The source stays open to the end, so that its state then is the state of the very
  // file that was copied, whatever its name has become. It was only read: its close
  // cannot lose what the copy holds.
  if (report != nullptr)
    report->source_at_end = dos::GetHandleState(source_handle, dos::StateAt::Now);
  if (report != nullptr && report->keep == CopyReport::Source::KeptOpen) {
    report->source = source_file.Release();
  } else {
    source_file.CloseUnasked();
  }
  // A critical error in any call above, the source's close included, has set the flag
  // and is reported here.
  return trap.Check(closed);
}

DosError CommitUnderTrap(const Trap& trap, const std::string& name) {
  if (name.empty()) return DosError::FileNotFound;
  const std::string_view converted = filesvc::ToAsciiz(name, name_buffer);
  const dos::Result<dos::Handle> opened = dos::Open(converted, dos::OpenMode::ReadDenyNone);
  if (const DosError e = trap.Check(opened.error()); e != DosError::None) return e;
  const DosError committed = trap.Check(dos::Commit(opened.value()));
  const DosError closed = trap.Check(dos::Close(opened.value()));
  return committed != DosError::None ? committed : closed;
}

DosError RenameUnderTrap(const Trap& trap, const std::string& old_name,
                         const std::string& new_name) {
  if (old_name.empty()) return DosError::FileNotFound;
  const std::string_view from = filesvc::ToAsciiz(old_name, name_buffer);
  if (new_name.empty()) return DosError::FileNotFound;
  const std::string_view to = filesvc::ToAsciiz(new_name, destination_name_buffer);
  return trap.Check(dos::Rename(from, to));
}

}  // namespace

void FileCopy(const std::string& source, const std::string& destination, ErrorCode& error,
              CreateDisposition disposition, CopyCommit commit, CopyReport* report) {
  const Trap trap;  // TrapInstall now, TrapRestore after the result is stored.
  dos::AccessReport not_kept;
  error =
      ToErrorCode(CopyUnderTrap(trap, source, destination, disposition, commit, not_kept, report));
  if (report != nullptr) report->not_kept = std::move(not_kept);
}

void FileCloseSource(CopyReport& report) {
  if (report.source == dos::kNoHandle) return;
  const Trap trap;  // a critical error at the close is absorbed, as for any unasked close
  dos::OpenedHandle(std::exchange(report.source, dos::kNoHandle)).CloseUnasked();
}

CopyWatch::CopyWatch(CopyWatcher watcher, void* context) {
  copy_watcher = watcher;
  copy_watcher_context = context;
}

CopyWatch::~CopyWatch() {
  copy_watcher = nullptr;
  copy_watcher_context = nullptr;
}

void FileDelete(const std::string& name, ErrorCode& error) {
  const Trap trap;
  DosError result = DosError::FileNotFound;
  if (!name.empty()) result = trap.Check(dos::Delete(filesvc::ToAsciiz(name, name_buffer)));
  error = ToErrorCode(result);
}

void FileDeleteIfUnwritten(const std::string& name, const dos::FileState& taken,
                           dos::Deletion& outcome, ErrorCode& error, CopyReport* copied) {
  const Trap trap;
  outcome = dos::Deletion::Different;
  DosError result = DosError::FileNotFound;
  const dos::Handle held =
      copied != nullptr ? std::exchange(copied->source, dos::kNoHandle) : dos::kNoHandle;
  if (name.empty()) {
    dos::OpenedHandle(held).CloseUnasked();
  } else {
    const dos::Result<dos::Deletion> deleted =
        dos::DeleteIfUnwritten(filesvc::ToAsciiz(name, name_buffer), taken, held);
    result = trap.Check(deleted.error());
    if (result == DosError::None) outcome = deleted.value();
  }
  error = ToErrorCode(result);
}

void FileExists(const std::string& name, TruthValue& answer) {
  const Trap trap;
  TruthValue result = 0;
  if (!name.empty()) {
    const std::string_view converted = filesvc::ToAsciiz(name, name_buffer);
    const dos::OpenMode mode = PickOpenMode(dos::OpenMode::ReadDenyNone);
    const dos::Result<dos::Handle> opened = dos::Open(converted, mode);
    if (trap.Check(opened.error()) == DosError::None) {
      // The close's outcome does not change the answer.
      (void)trap.Check(dos::Close(opened.value()));
      result = -1;
    }
  }
  answer = result;
}

void FileCommit(const std::string& name, ErrorCode& error) {
  const Trap trap;
  error = ToErrorCode(CommitUnderTrap(trap, name));
}

void FileRename(const std::string& old_name, const std::string& new_name, ErrorCode& error) {
  const Trap trap;
  error = ToErrorCode(RenameUnderTrap(trap, old_name, new_name));
}

}  // namespace kovalin
