#pragma once
// The image mode's way in: `--image=PATH` orders an unmounted volume in place.
#include <cstddef>
#include <functional>

#include "driver/arrange.h"
#include "driver/command_line.h"
#include "image/order_image.h"
#include "platform/block_device.h"

namespace kovalin {

// The run's work on a device already open, as the command line asks it: the same
// orders, exclusions and walk as a run on a mounted directory.
// `marks` expects the marks of a mounted volume for a look at one through a copy;
// `on_folder`, where given, hears of each folder as its order is made (its entries).
image::Checked<image::ImageReport> OrderImageAsAsked(
    dos::BlockDevice& device, const CommandLine& line, const RunOptions& options,
    image::DirtyMarks marks = image::DirtyMarks::Refuse,
    const std::function<void(std::size_t entries)>& on_folder = {},
    std::vector<std::string>* notes = nullptr);

// What --list and --dry-run print of a report.
std::string ImageListing(const image::ImageReport& report, const CommandLine& line);

// The whole run on the image named by `line.image`, once the caller has opened the
// collation; returns the exit code.
int RunImage(const CommandLine& line, const RunOptions& options);

}  // namespace kovalin
