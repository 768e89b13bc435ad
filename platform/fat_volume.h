#pragma once
// What the mount and the raw FAT directories of the current directory's volume say,
// read without the file system driver: which driver serves the directory, and whether
// any directory of the volume holds a long-name entry. The msdos driver cannot see long
// names, so re-creating entries under it would orphan them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kovalin::dos {

// One line of /proc/self/mountinfo, the parts that matter here.
struct MountEntry {
  unsigned major = 0;
  unsigned minor = 0;
  std::string mount_point;
  std::string fs_type;  // "vfat", "msdos", "exfat", "fuseblk", ...
  std::string source;   // the device, "/dev/ubda", "/dev/loop0", ...
  std::string options;  // the superblock's options
};
// Pure. The parts of `text` between separators, empty ones included ("" gives one):
// a mount's comma-separated options, a path's components.
std::vector<std::string_view> SplitAt(std::string_view text, char separator);

// Pure. Nothing for a line that is not of the kernel's form.
std::optional<MountEntry> ParseMountInfoLine(std::string_view line);

// Every mount of /proc/self/mountinfo, in its order (a later mount lies on top).
Result<std::vector<MountEntry>> MountTable();

// The mount that serves the current directory (matched by its device number).
Result<MountEntry> MountOfCurrentDirectory();

// Reads `buffer.size()` bytes at `offset`; false when they cannot all be read.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<std::byte> buffer)>;

enum class LongNames { None, Present, CannotTell };
// Pure over `read`: walks every directory of a FAT12/16/32 volume from its root and
// answers Present at the first live long-name entry (attribute 0Fh, not deleted).
// CannotTell for what is not a FAT volume or cannot be read whole.
LongNames ScanForLongNames(const ReadAt& read);

// The same on a device (opened read-only); CannotTell when it cannot be opened.
LongNames DeviceHoldsLongNames(const std::string& device);

// Pure over `read`: the slots of the root directory that hold a volume label (attribute
// 08h, not a long-name slot, not deleted). Readdir never shows them, yet no driver puts a
// new entry there. Empty for what is not a FAT volume or cannot be read.
std::vector<int> RootLabelSlots(const ReadAt& read);
// The same on a device (opened read-only); empty when it cannot be opened.
std::vector<int> DeviceRootLabelSlots(const std::string& device);

}  // namespace kovalin::dos
