#pragma once
// Before a run touches anything: can ordering the entries change how this file system
// lists them at all?
#include <optional>
#include <string>

#include "platform/volume.h"

namespace kovalin {

enum class OrderKeeping {
  Keeps,     // entries are listed in the order they were made (FAT, exFAT, btrfs)
  OwnOrder,  // the file system decides the order (hash, newest first, layout)
  Unknown    // not known here: the run goes ahead and checks the order afterwards
};

// Pure.
OrderKeeping JudgeVolume(const dos::VolumeFacts& facts);

// Pure: the one sentence (without "kovalin: " and the line end) that says why nothing
// was touched on a file system that keeps its own order.
std::string OwnOrderSentence(const dos::VolumeFacts& facts);

// Whether the current directory (named `where` for the user) can be written: the line
// (without "kovalin: " and the line end) that names the host's reason when it cannot.
std::optional<std::string> UnwritableLine(const std::string& where);

}  // namespace kovalin
