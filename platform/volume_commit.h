#pragma once
// Getting what the run changed onto the medium: a stick may be pulled as soon as the
// program ends, and the kernel writes dirty metadata back only after about 30 seconds.
#include <string_view>

#include "platform/dos_error.h"

namespace kovalin::dos {

// The whole volume that holds the current directory (syncfs).
DosError CommitVolume();

// One directory's entries ("" or "." for the current directory), beneath the current
// directory and never through a symbolic link. A file system that cannot sync a
// directory (EINVAL) has done all it can.
DosError CommitDirectory(std::string_view name);

// After a rename: the file (on FAT its new entry gets its size and first cluster only
// when the file's own entry is written; until then it reads as an empty file), then the
// directory it entered (the rest of a long name), then the one it left. A cut before
// the last write leaves both entries on the same clusters (fsck.fat mends that; the
// recovery stops for it); the other order could leave neither.
DosError CommitRenamed(std::string_view new_name, std::string_view old_directory);

// Whether the current directory lies on a FAT volume (the kernel's vfat or msdos
// driver), where a rename is two directory writes and not one (RenameCut in the
// file-system table).
bool OnFatVolume();

}  // namespace kovalin::dos
