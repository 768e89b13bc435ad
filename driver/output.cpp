// The driver's writes outside a run's console: stderr lines, an option's output, and the
// lines more than one part says.
#include "driver/output.h"

#include "core/file_table.h"
#include "core/fixed_names.h"
#include "driver/exit_code.h"
#include "platform/console.h"
#include "rebuild/names.h"

namespace kovalin {

// Sends the driver's text to the standard streams and turns failures into messages and codes. A
// failed write to standard output is reported on standard error, whose own failures are dropped.
// The two functions that list the current directory read it afresh on each call; no state is kept
// here.
void WriteError(std::string_view text) { (void)dos::WriteStandardError(text); }

int WriteOut(std::string_view text) {
  const dos::HostRefusal refused = dos::WriteStandardOutput(text);
  if (!refused.refused()) return Code(Exit::Done);
  WriteError("kovalin: write error: " + refused.reason + "\n");
  return Code(Exit::OutputFailed);
}

std::string TooManyFilesLine() {
  std::size_t files = 0;
  // A failed listing is not reported: the count stays 0 and the sentence is still built.
  if (const auto listed = dos::ListDirectory(""); listed.ok()) {
    for (const dos::DirectoryEntry& entry : listed.value()) {
      // The list file is left out because the limit quoted below, capacity minus one, already sets
      // its place aside.
      if (entry.kind == dos::EntryKind::File && entry.name != kListFileName) ++files;
    }
  }
  return "the directory holds " + std::to_string(files) + " files, more than the " +
         std::to_string(kTableCapacity - 1) +
         " that the run without options orders (its table of " + std::to_string(kTableCapacity) +
         " names includes the list file); nothing was moved. --move "
         "and kovalin's other options take any number.";
}

std::string Shown(const std::string& path) { return rebuild::Printable(path); }

Outcome<std::vector<dos::DirectoryEntry>> ListCurrentDirectory() {
  const dos::Result<std::vector<dos::DirectoryEntry>> listed = dos::ListDirectory("");
  if (!listed.ok()) {
    WriteError("kovalin: cannot list the directory (DOS error " +
               std::to_string(dos::Code(listed.error())) + ")\n");
    // The DOS error number survives only in the message; callers get DeviceIoError whatever the
    // cause.
    return Fail(RuntimeError::DeviceIoError);
  }
  return listed.value();
}

}  // namespace kovalin
