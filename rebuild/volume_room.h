#pragma once
// Whether the volume has room for what a run makes before it moves anything: the list
// file, the holding directory zk_temp that takes an entry for every name that moves,
// and the two entries they add to the directory. A run that would fail to make them is
// refused first, with the room to free.
#include <cstdint>
#include <string>
#include <vector>

#include "core/move_method.h"
#include "platform/files.h"
#include "platform/volume.h"

namespace kovalin::rebuild {

// The sizes the run's own entries reach, and what they already hold (0 for none).
struct RoomNeed {
  std::uint64_t list_bytes = 0;  // the list file once written
  std::uint64_t list_had = 0;
  std::uint64_t holding_bytes = 0;  // zk_temp once it holds every moving entry
  std::uint64_t holding_had = 0;
  std::uint64_t directory_bytes = 0;  // the directory with the list file and zk_temp in it
  std::uint64_t directory_had = 0;
  int empty_directories = 0;  // further directories of one unit each (zk_temp\zk_temp)
  // Under the copy method one file at a time has two copies: the largest one's size.
  std::uint64_t copy_bytes = 0;
  std::string copy_name{};  // the file of that size
};

enum class Unit { Cluster, Block };
struct VolumeRoom {
  std::uint64_t missing = 0;  // bytes to free, whole units
  std::uint64_t unit = 0;
  Unit unit_name = Unit::Block;
  std::uint64_t copy_bytes = 0;  // the largest file's copy, where that was counted
  std::string copy_name{};
};

// Pure: the room missing for `need` on a volume with `free` left.
VolumeRoom CheckVolumeRoom(const RoomNeed& need, const dos::FreeSpace& free);

// One line: what the room is for and how much to free, ending in "nothing was made or
// moved".
std::string FullVolumeLine(const VolumeRoom& room);

// The same for the current directory: `listed` its entries, `list_bytes` the size of the
// list file DIR writes for them, `folders_move` whether its folders go through zk_temp.
VolumeRoom CheckVolumeRoomHere(const std::vector<dos::DirectoryEntry>& listed,
                               std::uint64_t list_bytes, MoveMethod method, bool folders_move);

}  // namespace kovalin::rebuild
