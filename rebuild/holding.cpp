#include "rebuild/holding.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/ascii_case.h"
#include "core/fixed_names.h"
#include "platform/files.h"

namespace kovalin::rebuild {

using dos::DosError;


HoldingState ProbeHoldingDirectory() {
  const dos::Result<std::uint8_t> attributes = dos::GetAttributes(kHoldingDirectory);
  const dos::Result<std::vector<dos::DirectoryEntry>> here = dos::ListDirectory("");
  // The kind as the directory lists it: a link or a FIFO is never taken for a directory.
  const dos::DirectoryEntry* listed = nullptr;
  if (here.ok()) {
    for (const dos::DirectoryEntry& e : here.value()) {
      if (e.name == kHoldingDirectory) listed = &e;
    }
    if (listed == nullptr && attributes.ok()) {
      // A file system that folds case finds "ZK_TEMP" under "zk_temp".
      for (const dos::DirectoryEntry& e : here.value()) {
        if (EqualsIgnoringCase(e.name, kHoldingDirectory)) listed = &e;
      }
    }
  }
  if (!attributes.ok()) {
    const bool not_found = attributes.error() == DosError::FileNotFound ||
                           attributes.error() == DosError::PathNotFound;
    return not_found && here.ok() && listed == nullptr ? HoldingState::Absent
                                                       : HoldingState::NotADirectory;
  }
  if ((attributes.value() & dos::attr::Directory) == 0) return HoldingState::NotADirectory;
  if (listed == nullptr || listed->kind != dos::EntryKind::Directory) return HoldingState::NotADirectory;
  const dos::Result<std::vector<dos::DirectoryEntry>> inside = dos::ListDirectory(kHoldingDirectory);
  if (!inside.ok()) return HoldingState::NotADirectory;
  return inside.value().empty() ? HoldingState::EmptyDirectory : HoldingState::DirectoryWithEntries;
}

}  // namespace kovalin::rebuild
