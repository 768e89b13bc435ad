#pragma once
// Moving one file so that at every instant at least one complete copy of it exists.
#include <string>
#include <string_view>

#include "filesvc/filesvc.h"
#include "platform/files.h"
#include "rebuild/rebuild.h"
#include "rebuild/recovery_plan.h"

namespace kovalin::rebuild {

enum class Presence { Absent, Present, Unknown };
// Whether any entry (file, directory, link...) has this name; not followed through a
// symbolic link. Unknown when the layer cannot tell.
Presence Probe(std::string_view name);

// A file opened for reading (deny none), closed when it goes; not ok() when the open
// was refused.
class OpenFile {
 public:
  explicit OpenFile(std::string_view name);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  bool ok() const { return handle_ != dos::kNoHandle; }
  dos::Handle handle() const { return handle_; }

 private:
  dos::Handle handle_ = dos::kNoHandle;
};

// Byte comparison of a held file with its twin, through the DOS read service.
Comparison CompareFiles(std::string_view held, std::string_view twin);

// The file system's answer to a rename it does not do within the volume (across
// devices, or not supported at all): the move then falls back to the copy method.
bool IsRenameRefusal(ErrorCode error);

// What to do when the copy is complete but the source cannot be deleted.
enum class IfSourceStays {
  DropCopy,  // the source keeps its place; the copy just made is deleted again
  KeepBoth   // the copy stays where it is; the source is left as a spare
};

enum class MoveResult {
  Moved,      // the file is at the destination and no longer at the source
  NotMoved,   // the file is at the source, nothing of it at the destination
  Collision,  // the destination name was taken before the move: nothing was done
  BothKept    // complete at the destination, and the source could not be deleted
};

struct MoveOutcome {
  MoveResult result = MoveResult::NotMoved;
  ErrorCode error = 0;  // the service's code when something failed
};

// The holding directory as found: missing, a directory (empty or not), or something
// else of that name (a file, a link, a FIFO) that the run must not touch.
enum class HoldingState { Absent, EmptyDirectory, DirectoryWithEntries, NotADirectory };
HoldingState ProbeHoldingDirectory();

// The bytes of a small text file (at most `limit`); empty when it cannot be read.
std::string ReadText(std::string_view name, std::size_t limit);

class Mover {
 public:
  explicit Mover(MoveMethod method) : method_(method) {}
  // Both names as the DOS services will take them (see DosName).
  MoveOutcome Move(const std::string& from, const std::string& to, IfSourceStays if_stays);
  // Set once a rename was refused and the copy method stood in for it.
  bool rename_refused() const { return rename_refused_; }

 private:
  MoveOutcome Copy(const std::string& from, const std::string& to, IfSourceStays if_stays);
  MoveMethod method_;
  bool rename_refused_ = false;
};

}  // namespace kovalin::rebuild
