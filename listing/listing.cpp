#include "listing/listing.h"

// Placeholder until the listing lands.
namespace kovalin {
Outcome<Counter> ReadFileList(dos::Console&, FileTable&) { return Fail(RuntimeError::FileNotFound); }
}  // namespace kovalin
