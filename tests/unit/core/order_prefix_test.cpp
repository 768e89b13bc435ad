// How many of the wanted entries already stand in order at the head of a directory.
#include "core/order_prefix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovalin {
namespace {

using Names = std::vector<std::string>;

TEST(InOrderPrefix, CountsTheWantedEntriesThatAlreadyStandInOrder) {
  struct Row {
    const char* what;
    Names on_disk;
    Names wanted;
    std::size_t prefix;
  };
  // Entries on disk that are not wanted are passed over, so x and Folder do not end the count. A
  // wanted entry that comes too early does: in a c e b d f the a counts, then c stands where b is
  // due, giving 1. A plain subsequence search would go on to b and answer 2.
  const Row rows[] = {
      {"all in order", {"a", "b", "c"}, {"a", "b", "c"}, 3},
      {"others between them keep their places", {"x", "a", "Folder", "b", "c"}, {"a", "b", "c"}, 3},
      {"three added at the end of an ordered folder",
       {"a", "c", "e", "b", "d", "f"},
       {"a", "b", "c", "d", "e", "f"},
       1},
      {"new files after the old ones, in order", {"a", "b", "c", "d"}, {"a", "b", "c", "d"}, 4},
      {"the first out of place", {"b", "a"}, {"a", "b"}, 0},
      {"a wanted entry not on disk ends the prefix", {"a", "c"}, {"a", "b", "c"}, 1},
      {"nothing wanted", {"a"}, {}, 0},
      {"an empty directory", {}, {"a"}, 0},
  };
  for (const Row& row : rows)
    EXPECT_EQ(InOrderPrefix(row.on_disk, row.wanted), row.prefix) << row.what;
}

}  // namespace
}  // namespace kovalin
