// --list: the names a run would take, one a line, in the order the directory lists them.
#include "driver/list.h"

#include "driver/critical_handler.h"
#include "driver/exit_code.h"
#include "driver/output.h"
#include "rebuild/names.h"

namespace kovalin {

int ListFiles(const RunOptions& options) {
  const InstalledCriticalHandler handler;
  const Outcome<std::vector<dos::DirectoryEntry>> entries = ListCurrentDirectory();
  if (!entries.ok()) return Code(Exit::CannotList);
  const bool folders = options.ordering.folders != FolderPlace::Stay;
  std::string out;
  for (const dos::DirectoryEntry& entry : entries.value()) {
    if (entry.kind == dos::EntryKind::File) out += rebuild::Printable(entry.name) + "\n";
    if (folders && entry.kind == dos::EntryKind::Directory)
      out += rebuild::Printable(entry.name) + "/\n";
  }
  return WriteOut(out);
}

}  // namespace kovalin
