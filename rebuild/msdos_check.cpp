// The refusal of a volume under the msdos driver that holds long names, which an entry
// re-created there would lose.
#include "rebuild/msdos_check.h"

#include "fat/fat.h"
#include "platform/device_reader.h"
#include "platform/file_systems.h"
#include "platform/mount_table.h"

namespace kovalin::rebuild {

std::optional<std::string> VolumeRefusal(std::string_view fs_type, fat::LongNames long_names,
                                         std::string_view device) {
  if (dos::FactsOfMount(fs_type, device).long_names != dos::LongNameSight::Unseen)
    return std::nullopt;
  switch (long_names) {
    case fat::LongNames::None: return std::nullopt;
    case fat::LongNames::Present:
      return "the volume " + std::string(device) +
             " holds long file names, which the msdos driver cannot see: every file moved under it "
             "would lose its long name. Mount the volume with the vfat driver and run again; "
             "nothing was moved";
    case fat::LongNames::CannotTell:
      return "the msdos driver serves this directory, and whether the volume " +
             std::string(device) +
             " holds long file names cannot be told (its directories cannot be read from the "
             "device). "
             "Mount the volume with the vfat driver and run again; nothing was moved";
  }
  return std::nullopt;
}

fat::LongNames DeviceHoldsLongNames(const std::string& device) {
  const std::optional<dos::DeviceReader> reader = dos::DeviceReader::Open(device);
  if (!reader) return fat::LongNames::CannotTell;
  return fat::ScanForLongNames(reader->Reader(), reader->Size());
}

std::optional<std::string> VolumeRefusalHere() {
  const dos::Result<dos::MountEntry> mount = dos::MountOfCurrentDirectory();
  // Without the mount table the driver cannot be told; every FAT driver of this host
  // but msdos keeps long names.
  if (!mount.ok()) return std::nullopt;
  const dos::MountEntry& entry = mount.value();
  if (dos::FactsOfMount(entry.fs_type, entry.source).long_names != dos::LongNameSight::Unseen)
    return std::nullopt;
  return VolumeRefusal(entry.fs_type, DeviceHoldsLongNames(entry.source), entry.source);
}

}  // namespace kovalin::rebuild
