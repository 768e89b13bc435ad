#pragma once
// --unmount and --eject: a mounted stick taken off its mount, ordered in place by the
// image engine, and mounted again (or powered off). A desktop user goes through the
// desktop's disk service (udisks2), root through the system's own unmount and mount.
#include <string>
#include <vector>

#include "driver/arrange.h"
#include "driver/command_line.h"
#include "platform/mounted_stick.h"

namespace kovalin {

// Pure: the processes that keep a stick busy, as a line names them.
std::string HoldersText(const std::vector<dos::Holder>& holders);

// Pure: whether a mount is one --unmount can take: FAT or exFAT under the kernel's own
// driver, from a block device.
bool StickMount(const dos::MountEntry& mount);

// The whole run on the stick that holds `line.directory`, once the caller has made the
// text services ready; returns the exit code.
int RunUnmounted(const CommandLine& line, const RunOptions& options);

}  // namespace kovalin
