#pragma once
// The image mode's way in: `--image=PATH` orders an unmounted volume in place.
#include "driver/arrange.h"
#include "driver/command_line.h"
#include "image/order_image.h"
#include "platform/block_device.h"

namespace kovalin {

// Exit codes of the image mode's refusals; nothing is written in any of them.
inline constexpr int kExitImageInUse = 20;      // mounted, or held by another run
inline constexpr int kExitNotAVolume = 21;      // no FAT or exFAT volume there
inline constexpr int kExitBadVolume = 22;       // a check of the volume fails (stderr names it)
inline constexpr int kExitDirtyVolume = 23;     // marked as not cleanly unmounted
inline constexpr int kExitNoJournalRoom = 24;   // the free clusters cannot hold the journal

// The run's work on a device already open, as the command line asks it: the same
// orders, exclusions and walk as a run on a mounted directory.
image::Checked<image::ImageReport> OrderImageAsAsked(dos::BlockDevice& device, const CommandLine& line);

// What --list and --dry-run print of a report.
std::string ImageListing(const image::ImageReport& report, const CommandLine& line);

// The whole run on the image named by `line.image`; returns the exit code.
int RunImage(const CommandLine& line, const RunOptions& options);

}  // namespace kovalin
