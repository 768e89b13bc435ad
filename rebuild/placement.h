#pragma once
// Where each file lands when the second pass writes it back, and how to make that the
// table order. FAT (vfat, msdos) and exFAT put a new entry set into the first run of
// free slots long enough for it, counted from the start of the directory. An entry
// that stays (a folder, zk_temp, a file that keeps its place, the label) splits the
// free slots, and a later, shorter name would drop into a gap in front of the files
// already written. Before such a file goes home, the gaps in front of the last file
// written are filled with placeholder files of kovalin's own; they are deleted at the
// end and leave deleted entries, which every reader skips.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory_slots.h"

namespace kovalin::rebuild {

// Directory slots the driver writes for a new entry of this name.
int EntriesFor(std::string_view name, const dos::MountOptions& options);

// The slots of a directory as the second pass finds them: true where a slot is taken.
struct SlotMap {
  std::vector<bool> taken;  // the slots the directory spans now
  bool can_grow = true;     // false: a FAT12/16 root, which has no more than these

  // The drivers' rule: the first slot of the first free run of `n` slots; at the end of
  // a directory that can grow, a free tail is used and the rest appended. -1 when a
  // fixed directory has no such run.
  int FirstFit(int n) const;
  void Take(int first, int n);
};

// One file of the second pass: the placeholders to write first (where each lands) so
// that the file lands at `first_slot`, not in front of `floor`.
struct FileStep {
  std::vector<int> placeholder_slots;
  int first_slot = 0;
};
// Pure: `map` is not changed.
FileStep PlanFile(const SlotMap& map, int need, int placeholder_size, int floor);

struct PlacementPlan {
  std::vector<int> placeholders_before;  // for each file in writing order
  std::vector<int> first_slot;           // where each file lands
  int end = 0;                           // one past the last slot the files take
  int missing = 0;                       // slots beyond a directory that cannot grow
};

// Writes the files (the slots each takes, in writing order) one after the other by the
// drivers' first-fit rule, each after `floor` and after the one before it. A gap in
// front that the next file would take gets placeholders of `placeholder_slots` slots
// each, which take the first free run that fits them, as any entry does.
PlacementPlan PlanPlacement(SlotMap map, std::span<const int> needs, int placeholder_slots,
                            int floor = 0);

// The slot map of a scanned directory, the entries named in `leaving` left out (they
// move to the holding directory before the second pass).
SlotMap MapOfDirectory(const dos::DirectorySlots& slots, const dos::MountOptions& options,
                       const std::vector<std::string>& leaving);

// Entries a directory that cannot grow lacks at the fullest moment of a run (0 where it
// has room): the entries `made` are created one after another while every file is still
// in place (the list file where it is not there yet, then zk_temp; one of them already
// there is removed and made anew), then the files `moving` (names on disk) leave for the
// holding directory and come back in this order, placeholders filling the gaps in front
// (of `floor` too: the slot past the last entry that stays in place).
int EntriesShort(const dos::DirectorySlots& slots, const dos::MountOptions& options,
                 const std::vector<std::string>& made, const std::vector<std::string>& moving,
                 int floor = 0);

// Slots the entry set of a scanned entry takes: its short entry and its long-name
// slots (none under msdos, which cannot see them).
int SlotsOf(const dos::SlotEntry& entry, const dos::MountOptions& options);

// Placeholders: "ZK000001.KVS" and on; one slot under vfat and msdos, three on exFAT.
std::string PlaceholderName(int number);
bool IsPlaceholderName(std::string_view name);
// What a placeholder holds, so that no file of a user's is ever taken for one.
std::string_view PlaceholderText();
// Pure: whether a placeholder-named file's bytes are what a run writes into one, or
// the part of it that reached the medium before a power cut (nothing at all included).
enum class PlaceholderBytes { Placeholder, Other };
PlaceholderBytes JudgePlaceholderBytes(std::string_view content);

}  // namespace kovalin::rebuild
