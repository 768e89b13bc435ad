// The room a run's list file and holding directory need on a volume, against its free
// space: whole units, what is already there counted as had.
#include <gtest/gtest.h>

#include "rebuild/volume_room.h"

namespace kovalin::rebuild {
namespace {

TEST(VolumeRoom, MissingInWholeUnits) {
  struct Row {
    const char* what;
    RoomNeed need;
    dos::FreeSpace free;
    std::uint64_t missing;
  };
  const Row rows[] = {
      {"nothing made, nothing free", {}, {0, 4096}, 0},
      {"a list file on a full volume", {.list_bytes = 100}, {0, 4096}, 4096},
      {"a list file that fits", {.list_bytes = 4096}, {4096, 4096}, 0},
      {"one that is there already and keeps its size",
       {.list_bytes = 3000, .list_had = 2000},
       {0, 4096},
       0},
      {"one that grows past its cluster", {.list_bytes = 5000, .list_had = 2000}, {0, 4096}, 4096},
      // 60 long names in zk_temp (7,680 bytes: two clusters), its aside folder and the
      // list file: four clusters, one of them free.
      {"the holding directory of a full stick",
       {.list_bytes = 2700, .holding_bytes = 7680, .empty_directories = 1},
       {4096, 4096},
       3 * 4096},
      {"the copy of the largest file", {.list_bytes = 10, .copy_bytes = 5000}, {4096, 4096}, 8192},
      {"free space that is not whole clusters", {.list_bytes = 8000}, {5000, 4096}, 4096},
      {"the directory's own growth",
       {.directory_bytes = 8200, .directory_had = 8192},
       {0, 4096},
       4096},
      {"no unit told: nothing is counted", {.list_bytes = 100}, {0, 0}, 0},
  };
  for (const Row& row : rows) {
    const VolumeRoom room = CheckVolumeRoom(row.need, row.free);
    EXPECT_EQ(room.missing, row.missing) << row.what;
  }
}

TEST(VolumeRoom, LineNamesBytesAndUnits) {
  const std::string line = FullVolumeLine({3 * 4096, 4096, Unit::Cluster});
  EXPECT_NE(line.find("free at least 12288 bytes (3 clusters of 4096 bytes)"), std::string::npos)
      << line;
  EXPECT_TRUE(line.ends_with("nothing was made or moved")) << line;
  EXPECT_NE(FullVolumeLine({4096, 4096, Unit::Block}).find("(1 block of 4096 bytes)"),
            std::string::npos);
  EXPECT_EQ(line.find("largest file"), std::string::npos) << line;
  const std::string copy = FullVolumeLine({8192, 4096, Unit::Cluster, 5000, "big.bin"});
  EXPECT_NE(copy.find("the copy of the largest file, \"big.bin\" (5000 bytes)"), std::string::npos)
      << copy;
}

}  // namespace
}  // namespace kovalin::rebuild
