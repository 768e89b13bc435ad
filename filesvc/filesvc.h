#pragma once
// The file service routines: each installs its own critical-error trap for the length
// of the call, reports its outcome through the out-parameter, and never prints,
// prompts or ends the program.
#include <cstdint>
#include <string>

#include "platform/dos_error.h"
#include "platform/file_state.h"
#include "platform/files.h"

namespace kovalin {

using ErrorCode = std::int16_t;   // 0, or a DOS error code (19 to 31: critical error)
using TruthValue = std::int16_t;  // -1 true, 0 false

// The routines' codes are DOS's own numbers: this is the one comparison with a DosError.
constexpr bool IsDosError(ErrorCode code, dos::DosError error) {
  return code == static_cast<ErrorCode>(dos::Code(error));
}

// How FileCopy creates its destination: Replace is DOS create (3Ch), which replaces an
// existing file; New is create-new (5Bh), which fails with 80 when the name exists.
enum class CreateDisposition { Replace, New };

// Whether FileCopy commits its destination (68h on the handle it wrote, after the date
// is set and before the close), so that the copy is on the disk when the call returns.
enum class CopyCommit { None, Destination };

// What a copy tells beyond its error code, for a caller that deletes the source.
struct CopyReport {
  // What it could not take over from its source (see dos::KeepHostAccess).
  dos::AccessReport not_kept;
  // Whether this copy made its destination: only then is a destination left by a
  // failure this copy's own.
  enum class Destination { NotMade, Made };
  Destination destination = Destination::NotMade;
  // The source through its open handle: as it opened, and after the copy was written,
  // its date set and its commit made, just before the source's handle closed. The two
  // differ when the source was written to while it was copied.
  dos::Result<dos::FileState> source_at_open = dos::DosError::InvalidHandle;
  dos::Result<dos::FileState> source_at_end = dos::DosError::InvalidHandle;
  // Where `keep` is KeptOpen before the call, the source's handle is left open in
  // `source` (once the copy got as far as its end) for the caller to hand to
  // FileDeleteIfUnwritten, or to close with FileCloseSource. While a handle is open the kernel
  // keeps the file's inode, and with it its number, which the FAT and exFAT drivers give anew to a
  // file they read back in: a name looked at then shows the very file copied by its number.
  enum class Source { Closed, KeptOpen };
  Source keep = Source::Closed;
  dos::Handle source = dos::kNoHandle;
};

// Closes the source a copy left open (nothing where none is). It was only read: its
// close cannot lose anything, and its outcome is not asked.
void FileCloseSource(CopyReport& report);

// On a file system with POSIX permissions the copy also takes over its source's
// permission bits, owner, group, extended attributes, holes and exact modification
// time; what it could not take over is told in the report when one is given.
void FileCopy(const std::string& source, const std::string& destination, ErrorCode& error,
              CreateDisposition disposition = CreateDisposition::Replace,
              CopyCommit commit = CopyCommit::None, CopyReport* report = nullptr);

// A display's view into the copy in progress: while a CopyWatch lives, FileCopy calls
// `watcher` after each write with the bytes written so far to its destination. The
// watcher only looks; one watch at a time, as the routines are not re-entrant.
using CopyWatcher = void (*)(void* context, std::uint64_t bytes_written);
class CopyWatch {
 public:
  CopyWatch(CopyWatcher watcher, void* context);
  ~CopyWatch();
  CopyWatch(const CopyWatch&) = delete;
  CopyWatch& operator=(const CopyWatch&) = delete;
};
void FileDelete(const std::string& name, ErrorCode& error);
// Deletes a file that a state was taken of, only while its name shows that very file
// not written since (dos::DeleteIfUnwritten); `outcome` tells whether it did. The source
// a copy kept open (in `copied`, see CopyReport) is closed after the look, before the
// delete.
void FileDeleteIfUnwritten(const std::string& name, const dos::FileState& taken,
                           dos::Deletion& outcome, ErrorCode& error, CopyReport* copied = nullptr);
void FileExists(const std::string& name, TruthValue& answer);
// Opens the file, commits it (data and directory entry reach the disk) and closes it.
void FileCommit(const std::string& name, ErrorCode& error);
// Rename within the volume (56h), for the move method.
void FileRename(const std::string& old_name, const std::string& new_name, ErrorCode& error);

}  // namespace kovalin
