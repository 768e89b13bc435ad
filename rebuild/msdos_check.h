#pragma once
// Whether the run may re-create entries on the volume that holds the directory. The
// msdos driver sees 8.3 names only: an entry it re-creates loses its long name, whose
// entries stay behind orphaned. So under msdos the run goes ahead only on a volume that
// provably holds no long name.
#include <optional>
#include <string>
#include <string_view>

#include "fat/fat.h"

namespace kovalin::rebuild {

// Pure: the reason to refuse for this driver and what the raw directories showed, or
// nothing. `device` names the volume in the reason.
std::optional<std::string> VolumeRefusal(std::string_view fs_type, fat::LongNames long_names,
                                         std::string_view device);

// What the raw directories of the volume on `device` show (opened read-only);
// CannotTell when it cannot be opened.
fat::LongNames DeviceHoldsLongNames(const std::string& device);

// The same for the current directory's mount, read through the platform layer.
std::optional<std::string> VolumeRefusalHere();

}  // namespace kovalin::rebuild
