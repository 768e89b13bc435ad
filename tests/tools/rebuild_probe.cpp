// Runs the rebuild alone on the current directory with the table given on the command
// line (items as the listing would give them, already in the order to move them), so
// that a test can show a table the listing cannot give, such as an empty one.
//   rebuild_probe [--move] [ITEM...]
// Exit: as the program's (0 complete, 1 files left in the holding directory, 3 not every
// file in table order), else the failure's code.
#include <cstring>
#include <utility>

#include "core/file_table.h"
#include "driver/driver.h"
#include "listing/list_reader.h"
#include "platform/console.h"
#include "rebuild/notes.h"
#include "rebuild/rebuild.h"

int main(int argc, char** argv) {
  static kovalin::FileTable table;
  kovalin::MoveMethod method = kovalin::MoveMethod::Copy;
  int k = 0;
  for (int a = 1; a < argc && k < kovalin::kTableCapacity; ++a) {
    if (std::strcmp(argv[a], "--move") == 0) {
      method = kovalin::MoveMethod::Rename;
      continue;
    }
    ++k;
    kovalin::StoreItem(table, k, argv[a]);
  }
  table.EntryCount = static_cast<kovalin::Counter>(k);
  kovalin::dos::Console console;
  const kovalin::Outcome<kovalin::RebuildResult> result =
      kovalin::RebuildDirectory(console, table, table.EntryCount, method);
  if (!result.ok()) {
    kovalin::rebuild::Notes told;
    for (const std::string& line : result.error().told) told.Add(line);
    told.Flush(console);
    return kovalin::Code(result.error().error);
  }
  return kovalin::ExitCode(result.value());
}
