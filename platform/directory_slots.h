#pragma once
// How a FAT or exFAT driver keeps a directory: the mount's options that decide how many
// entries a name takes, and where each entry's slots begin. The drivers put a new entry
// into the first run of free slots long enough for it, so this is what tells where a
// re-created file will land.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mount_table.h"
#include "platform/file_systems.h"
#include "platform/result.h"

namespace kovalin::dos {

// vfat's shortname= option: which 8.3 names it writes without a long-name entry.
enum class ShortNameRule : std::uint8_t {
  UpperOnly,  // lower, win95, mixed (the default): only an all upper-case 8.3 name
  OneCase     // winnt: an 8.3 name whose base and extension are each of one case
};

struct MountOptions {
  VolumeDriver driver = VolumeDriver::Other;
  ShortNameRule short_names = ShortNameRule::UpperOnly;
  bool utf8 = false;  // names reach the host as UTF-8 (utf8, or iocharset=utf8)
  bool operator==(const MountOptions&) const = default;
};

// Pure: the driver (the file-system table's, by the mount's type) and the options that
// count.
MountOptions MountOptionsOf(const MountEntry& mount);

// The mount holding the current directory.
Result<MountOptions> CurrentMountOptions();

// One entry as the driver lists it, with the slot where its entry set begins.
struct SlotEntry {
  int first_slot = 0;
  std::string short_name;
  std::string long_name;  // empty when the entry has no long-name slots
  int slots = 0;          // the slots of its entry set where the scan reads them (exFAT)
};

struct DirectorySlots {
  std::vector<SlotEntry> entries;  // on-disk order; a subdirectory's "." and ".." included
  int size = 0;                    // slots the directory spans now
  bool fixed = false;              // a FAT12/16 root directory, which cannot grow
  // Slots that hold what readdir does not show and no new entry takes: the volume
  // label of a root (read from the device, where it can be read).
  std::vector<int> kept;
};

// Whether the current directory is the root of a FAT12/16 volume, which cannot grow.
Result<bool> CurrentDirectoryIsFixedRoot();

// The current directory of the vfat or msdos driver (`driver`): the positions from the
// listing's offsets, and where the listing cannot tell whether a name has long-name
// slots, the driver's VFAT_IOCTL_READDIR_BOTH. 1 (InvalidFunction) where the offsets
// are not the FAT driver's, or the directory keeps changing while it is read.
Result<DirectorySlots> ReadDirectorySlots(VolumeDriver driver);

// The entries an exFAT entry set of this name takes: a file entry, a stream entry and
// one name entry for each 15 UTF-16 units of the name (`utf8`: the name is UTF-8, else
// one byte a unit).
int ExfatSetEntries(std::string_view name, bool utf8 = true);

// UTF-16 code units of a UTF-8 name.
std::size_t Utf16Units(std::string_view utf8_name);

// One name as the kernel's exFAT driver lists it, with the entry just past its set:
// getdents64's d_off divided by 32.
struct ListedEnd {
  std::string name;
  std::int64_t end = 0;
};

enum class DirectoryPlace : std::uint8_t { Root, Below };

// One name as getdents64 lists it, with its d_off: the byte position the driver reads
// on from.
struct ListedOffset {
  std::string name;
  std::int64_t offset = 0;
};

// Pure: whether a name as the FAT driver shows it could be that of an entry without
// long-name slots: at most 8 characters before its last dot and 3 after it.
bool MayBeShortName(std::string_view name);

// A FAT directory as its listing shows it.
struct FatListing {
  // Each entry's first slot; the name in long_name where it surely has long-name
  // slots, else in short_name.
  DirectorySlots slots;
  std::vector<std::int64_t> positions;  // each entry's position as the driver seeks it
  std::vector<std::size_t> unknown;  // the entries whose long-name slots only the driver can tell
};

// Pure: the layout of a directory of the vfat or msdos driver (`driver`) from its
// listing in order ("." and ".." included) and its size in slots. The FAT driver
// reports as each entry's d_off the position of the first slot (long-name slots
// included) of the entry it lists next, and skips deleted and free slots, so an entry
// begins at the d_off of the one before it. In the root the driver makes up "." and ".."
// and reports slot 0 as position 2. Under msdos no entry has long-name slots; under
// vfat a name too long for 8.3 has them, and one whose next entry follows at once has
// none. Empty when the offsets are not positions of this kind.
std::optional<FatListing> FatLayoutFromOffsets(const std::vector<ListedOffset>& listed, int size,
                                               DirectoryPlace place, VolumeDriver driver);

// How the driver is asked for the long names the listing leaves open.
enum class FatNamesPass : std::uint8_t {
  None,           // the listing told every entry
  EachEntry,      // a seek and a call for each open entry
  WholeDirectory  // one call for every entry, in one pass
};
// Pure: the pass that costs fewer calls.
FatNamesPass FatNamesPassFor(std::size_t unknown, std::size_t entries);

// The entries every exFAT formatter writes at the start of the root (the label, the
// allocation bitmap and the up-case table): readdir does not list them.
inline constexpr int kExfatRootSystemEntries = 3;

// Pure: the layout of a directory of the kernel's exFAT driver from its readdir offsets
// (in listing order, "." and ".." left out) and its size in entries. Each set's first
// entry is its end less the entries its name takes; what lies between two sets is free
// (deleted sets are not listed). The root's first entries are taken by the system
// entries. Empty when the offsets contradict the names' lengths.
std::optional<DirectorySlots> ExfatLayoutFromOffsets(const std::vector<ListedEnd>& listed, int size,
                                                     DirectoryPlace place, bool utf8 = true);

// The current directory of the kernel's exFAT driver, from readdir's offsets: no
// access to the device is needed. 1 (InvalidFunction) where the offsets do not tell.
Result<DirectorySlots> ReadExfatSlotsFromOffsets();

// The current directory of an exFAT volume, read from its device: the FUSE driver
// shows no positions, but it writes every entry set to the device as it makes or
// removes it. 1 (InvalidFunction) where the device is not exFAT or cannot be read.
Result<DirectorySlots> ReadExfatDirectorySlots();

}  // namespace kovalin::dos
