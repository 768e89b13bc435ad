#pragma once
// The mount table (/proc/self/mountinfo): which file system and device serve a
// directory, and with what options.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kovalin::dos {

// One line of /proc/self/mountinfo, the parts that matter here.
struct MountEntry {
  unsigned major = 0;
  unsigned minor = 0;
  std::string root;  // the folder of the file system mounted there ("/" for the whole)
  std::string mount_point;
  std::string mount_options;  // the mount's own options ("rw,nosuid,nodev,relatime")
  std::string fs_type;        // "vfat", "msdos", "exfat", "fuseblk", ...
  std::string source;         // the device, "/dev/ubda", "/dev/loop0", ...
  std::string options;        // the superblock's options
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

}  // namespace kovalin::dos
