#pragma once
// What the driver's parts write outside a run's console: stderr lines, an option's
// output, and the few lines more than one part says.
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "platform/files.h"

namespace kovalin {

void WriteError(std::string_view text);

// The output of an option that prints: a write error ends it with a message and its own
// exit code, as the usual tools do. Returns the exit code.
int WriteOut(std::string_view text);

// The sentence that says why a directory of more than 1000 files is not ordered.
std::string TooManyFilesLine();

// A path as a walk shows it.
std::string Shown(const std::string& path);

// The current directory's entries, or a line on stderr and the failure.
Outcome<std::vector<dos::DirectoryEntry>> ListCurrentDirectory();

}  // namespace kovalin
