// The room a run's list file and holding directory take on the volume, counted before
// anything is made.
#include "rebuild/volume_room.h"

#include <algorithm>

#include "core/fixed_names.h"
#include "platform/directory_slots.h"
#include "platform/file_state.h"
#include "rebuild/names.h"
#include "rebuild/placement.h"

namespace kovalin::rebuild {
namespace {

constexpr std::uint64_t kSlotBytes = 32;

std::uint64_t Units(std::uint64_t bytes, std::uint64_t unit) { return (bytes + unit - 1) / unit; }

// The units a file or directory grows by from `had` bytes to `bytes`.
std::uint64_t Growth(std::uint64_t bytes, std::uint64_t had, std::uint64_t unit) {
  const std::uint64_t now = Units(had, unit);
  const std::uint64_t then = Units(bytes, unit);
  return then > now ? then - now : 0;
}

std::uint64_t SizeOf(std::string_view name) {
  const dos::Result<dos::FileState> state = dos::GetFileState(name);
  return state.ok() && state.value().size > 0 ? static_cast<std::uint64_t>(state.value().size) : 0;
}

// The largest file's copy in `need`: the bytes it holds and its name (none where the
// list file is the largest).
void CountLargestCopy(RoomNeed& need, const std::vector<dos::DirectoryEntry>& listed,
                      std::uint64_t list_bytes) {
  need.copy_bytes = list_bytes;
  need.copy_name.clear();
  for (const dos::DirectoryEntry& entry : listed) {
    if (entry.kind != dos::EntryKind::File) continue;
    const dos::Result<std::uint64_t> held = dos::AllocatedBytes(entry.name);
    if (held.ok() && held.value() > need.copy_bytes) {
      need.copy_bytes = held.value();
      need.copy_name = entry.name;
    }
  }
}

}  // namespace

VolumeRoom CheckVolumeRoom(const RoomNeed& need, const dos::FreeSpace& free) {
  VolumeRoom room;
  room.unit = free.unit;
  if (free.unit == 0) return room;
  const std::uint64_t units = Growth(need.list_bytes, need.list_had, free.unit) +
                              Growth(need.holding_bytes, need.holding_had, free.unit) +
                              Growth(need.directory_bytes, need.directory_had, free.unit) +
                              static_cast<std::uint64_t>(need.empty_directories) +
                              Units(need.copy_bytes, free.unit);
  const std::uint64_t bytes = units * free.unit;
  if (bytes > free.bytes) room.missing = Units(bytes - free.bytes, free.unit) * free.unit;
  return room;
}

std::string FullVolumeLine(const VolumeRoom& room) {
  const std::uint64_t units = room.unit != 0 ? room.missing / room.unit : 0;
  const char* const word = room.unit_name == Unit::Cluster ? "cluster" : "block";
  // Under the copy method the largest file's second copy is what most often does not
  // fit; the line says so, so that the user knows why so much room is asked.
  const std::string what =
      room.copy_bytes > 0
          ? "the list file, the holding directory zk_temp and the copy of the largest file, \"" +
                Printable(room.copy_name) + "\" (" + std::to_string(room.copy_bytes) +
                " bytes), that the run makes"
          : std::string("the list file and the holding directory zk_temp that a run makes");
  return "the volume is too full for " + what + " before it moves anything: free at least " +
         std::to_string(room.missing) + " bytes (" + std::to_string(units) + " " + word +
         (units == 1 ? "" : "s") + " of " + std::to_string(room.unit) +
         " bytes), then run kovalin again; nothing was made or moved";
}

VolumeRoom CheckVolumeRoomHere(const std::vector<dos::DirectoryEntry>& listed,
                               std::uint64_t list_bytes, MoveMethod method, bool folders_move) {
  const dos::Result<dos::FreeSpace> free = dos::FreeSpaceHere();
  if (!free.ok()) return {};
  RoomNeed need;
  need.list_bytes = list_bytes;
  need.list_had = SizeOf(kListFileName);
  const dos::Result<dos::MountOptions> mount = dos::CurrentMountOptions();
  const dos::VolumeDriver driver = mount.ok() ? mount.value().driver : dos::VolumeDriver::Other;
  VolumeRoom room;
  // Elsewhere a directory takes no room that the free count shows (btrfs keeps it
  // with the metadata) or grows as any file does: the list file alone is counted.
  if (driver != dos::VolumeDriver::Other) {
    const dos::MountOptions& options = mount.value();
    // FAT's directories begin with "." and ".."; exFAT's do not.
    const int dots = driver == dos::VolumeDriver::Exfat ? 0 : 2;
    int held = dots;
    int here = dots;
    bool has_list = false;
    bool has_holding = false;
    for (const dos::DirectoryEntry& entry : listed) {
      const int entries = EntriesFor(entry.name, options);
      here += entries;
      has_list = has_list || entry.name == kListFileName;
      has_holding = has_holding || entry.name == kHoldingDirectory;
      const bool moves = entry.kind == dos::EntryKind::File ||
                         (folders_move && entry.kind == dos::EntryKind::Directory &&
                          entry.name != kHoldingDirectory);
      if (moves) held += entries;
    }
    if (!has_list) {
      here += EntriesFor(kListFileName, options);
      held += EntriesFor(kListFileName, options);
    }
    if (!has_holding) here += EntriesFor(kHoldingDirectory, options);
    // The copy method sets its sources aside in zk_temp\zk_temp.
    if (method == MoveMethod::Copy) {
      held += EntriesFor(kHoldingDirectory, options);
      need.empty_directories = 1;
    }
    need.holding_bytes = static_cast<std::uint64_t>(held) * kSlotBytes;
    need.holding_had = has_holding ? SizeOf(kHoldingDirectory) : 0;
    // A directory whose size the driver does not tell is not counted (FAT12/16's root
    // has its own check: it cannot grow at all).
    const dos::Result<bool> fixed = dos::CurrentDirectoryIsFixedRoot();
    need.directory_had = SizeOf("");
    if (need.directory_had > 0 && !(fixed.ok() && fixed.value()))
      need.directory_bytes = static_cast<std::uint64_t>(here) * kSlotBytes;
    room.unit_name = Unit::Cluster;
  }
  // A copy is made before its source is deleted; the list file moves as well. No file
  // holds more than the volume has in use: only where even that would not fit are the
  // files themselves looked at.
  if (method == MoveMethod::Copy) {
    need.copy_bytes = std::max(list_bytes, free.value().used);
    if (CheckVolumeRoom(need, free.value()).missing > 0) CountLargestCopy(need, listed, list_bytes);
  }
  const VolumeRoom counted = CheckVolumeRoom(need, free.value());
  room.missing = counted.missing;
  room.unit = counted.unit;
  if (!need.copy_name.empty()) {
    room.copy_bytes = need.copy_bytes;
    room.copy_name = need.copy_name;
  }
  return room;
}

}  // namespace kovalin::rebuild
