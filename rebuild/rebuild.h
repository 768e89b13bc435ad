#pragma once
#include "driver/failure.h"
#include "driver/file_table.h"

namespace kovalin {
namespace dos {
class Console;
}

inline constexpr std::string_view kHoldingDirectory = "zk_temp";

enum class MoveMethod { Copy, Rename };

// What the run left for the user to see to; the driver turns it into the exit code.
enum class RebuildResult { Complete, FilesLeftInHoldingDirectory };

// Before the listing: brings home the files of a holding directory that an interrupted
// run left behind, without ever removing the only complete copy of a file.
Status RecoverHoldingDirectory(dos::Console& console);

// Moves every listed file into the holding directory and back in table order.
Outcome<RebuildResult> RebuildDirectory(dos::Console& console, FileTable& table,
                                        const Counter& n, MoveMethod method);

}  // namespace kovalin
