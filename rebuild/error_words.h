#pragma once
// A file service's error code in words, for the notes on stderr.
#include <string>

#include "filesvc/filesvc.h"

namespace kovalin::rebuild {

// "the disk is full (DOS error 39)": the words first, the number after for the record.
std::string InWords(ErrorCode error);

}  // namespace kovalin::rebuild
