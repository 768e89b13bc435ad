// The layout of a directory of the kernel's exFAT driver, derived from readdir's offsets:
// each listed set ends at its offset and begins its name's entry count before it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/directory_slots.h"

namespace kovalin::dos {
namespace {

struct Set {
  int first;
  int entries;
  std::string name;  // empty for a system entry of the root
  bool operator==(const Set&) const = default;
};

std::optional<std::vector<Set>> Layout(const std::vector<ListedEnd>& listed, DirectoryPlace place) {
  const std::optional<DirectorySlots> slots = ExfatLayoutFromOffsets(listed, 128, place);
  if (!slots) return std::nullopt;
  EXPECT_EQ(slots->size, 128);
  std::vector<Set> out;
  for (const SlotEntry& entry : slots->entries)
    out.push_back({entry.first_slot, entry.slots, entry.long_name});
  return out;
}

TEST(ExfatSetEntries, AFileAStreamAndANameEntryPerFifteenUnits) {
  const std::string n15(15, 'a'), n16(16, 'a'), n255(255, 'a');
  const struct {
    std::string name;
    int entries;
  } cases[] = {
      {"a", 3},
      {n15, 3},
      {n16, 4},
      {n255, 19},
      {"\xc3\xa9t\xc3\xa9", 3},  // "été": 3 units in 5 bytes
      {std::string(8, 'x') + "\xf0\x9f\x8e\xb5"
                             "1234567",
       4},  // a surrogate pair counts two
  };
  for (const auto& c : cases) EXPECT_EQ(ExfatSetEntries(c.name), c.entries) << c.name;
  EXPECT_EQ(ExfatSetEntries("\xc3\xa9t\xc3\xa9" + std::string(11, 'a'), false),
            4);  // one byte a unit
}

TEST(ExfatLayoutFromOffsets, SetsGapsAndTheRootsSystemEntries) {
  const std::string e38(38, 'e');
  using Sets = std::vector<Set>;
  const struct {
    const char* what;
    std::vector<ListedEnd> listed;
    DirectoryPlace place;
    std::optional<Sets> expected;
  } cases[] = {
      {"an empty subdirectory", {}, DirectoryPlace::Below, Sets{}},
      {"an empty root keeps its system entries",
       {},
       DirectoryPlace::Root,
       Sets{{0, 1, ""}, {1, 1, ""}, {2, 1, ""}}},
      {"sets back to back",
       {{"a", 6}, {"b", 9}},
       DirectoryPlace::Root,
       Sets{{0, 1, ""}, {1, 1, ""}, {2, 1, ""}, {3, 3, "a"}, {6, 3, "b"}}},
      // As measured: a, 4 deleted, c, 3 deleted, a 5-entry set, f, g, 3 deleted, a folder.
      {"holes of every size between sets",
       {{"a", 6}, {"c", 13}, {e38, 21}, {"f", 24}, {"g", 27}, {"sub", 33}},
       DirectoryPlace::Root,
       Sets{{0, 1, ""},
            {1, 1, ""},
            {2, 1, ""},
            {3, 3, "a"},
            {10, 3, "c"},
            {16, 5, e38},
            {21, 3, "f"},
            {24, 3, "g"},
            {30, 3, "sub"}}},
      {"a hole at the start of a subdirectory",
       {{"one", 5}},
       DirectoryPlace::Below,
       Sets{{2, 3, "one"}}},
      {"a hole of one entry",
       {{"one", 3}, {"two", 7}},
       DirectoryPlace::Below,
       Sets{{0, 3, "one"}, {4, 3, "two"}}},
      {"a root written by a formatter with fewer system entries",
       {{"a", 4}},
       DirectoryPlace::Root,
       Sets{{0, 1, ""}, {1, 3, "a"}}},
      {"sets that would overlap: the offsets are not ends",
       {{"one", 3}, {"two", 5}},
       DirectoryPlace::Below,
       std::nullopt},
      {"a set past the directory's end", {{"one", 129}}, DirectoryPlace::Below, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Layout(c.listed, c.place), c.expected) << c.what;
}

}  // namespace
}  // namespace kovalin::dos
