#include "rebuild/rebuild.h"

// Placeholder until the rebuild lands.
namespace kovalin {
Status RecoverHoldingDirectory(dos::Console&) { return {}; }
Outcome<RebuildResult> RebuildDirectory(dos::Console&, FileTable&, const Counter&, MoveMethod) {
  return RebuildResult::Complete;
}
}  // namespace kovalin
