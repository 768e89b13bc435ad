#pragma once
// --dry-run: the order a run would make, from the same listing, reader, sort and plan,
// changing nothing.
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/move_method.h"
#include "driver/arrange.h"
#include "driver/renumbering.h"
#include "platform/files.h"
#include "rebuild/plan.h"

namespace kovalin {

// The bytes DIR "*.* /B /A-D" writes for these entries: the lines of the regular files
// by the one line rule (platform/bare_listing.h), in the order given.
std::string ListingBytes(const std::vector<dos::DirectoryEntry>& entries);

// What a dry run shows: the files a run would move, in the order they end up in (a
// folder with a trailing "/"), and the files it would leave where they are.
struct DryRunOrder {
  std::vector<std::string> moved;
  std::vector<std::string> left_in_place;
  std::vector<std::string> why_kept;  // beside left_in_place: each file's note
  std::vector<std::string> notes;     // what the order has to say (tags, playlist)
  // The first entries of `moved` that already stand in that order on disk and stay.
  std::size_t in_place = 0;
  // --number: each file's old and new name (in `moved` under its new name), or why
  // the renumbering is refused, and what the run says first.
  std::vector<rebuild::Renaming> renamings;
  std::string renumber_refusal;
  std::string renumber_note;
  bool AllInPlace() const { return in_place == moved.size(); }
};
// From the directory's entries in the order the file system lists them: the same
// listing (with the list file that the real run's DIR creates first), the same reader,
// the same sort and the same plan as a run. `look_up` tells the plan what each listed
// name is beyond what the listing shows (by default: a plain file).
Outcome<DryRunOrder> PlanOrder(const std::vector<dos::DirectoryEntry>& entries,
                               MoveMethod method = MoveMethod::Copy,
                               const rebuild::LookUp& look_up = {});
// The same with the options of kovalin's own: the table's limit, the folders it takes
// in, the names it leaves out (matched as `name_case` says) and its order. `on_disk`, the
// directory's names in the order of their entries where it is known, tells which entries
// already stand in order (rebuild::KeepInPlacePrefix). `renumber` is what --number
// decides from (the map kept for the folder, the volume's name rules).
Outcome<DryRunOrder> PlanOrder(const std::vector<dos::DirectoryEntry>& entries,
                               const RunOptions& options, dos::NameCase name_case,
                               const rebuild::LookUp& look_up = {},
                               const std::optional<std::vector<std::string>>& on_disk = {},
                               const std::optional<RenumberInput>& renumber = {});

// The dry run in the current directory: its order on stdout, what a run would refuse or
// leave on stderr; `folders` gets the folders in the order the directory would hold
// them. Returns the exit code the run would end with where it can tell.
// `teller` says a refusal as the dry run says it.
int DryRun(const RunOptions& options, std::vector<std::string>& folders, PlayerCount& count,
           class RefusalTeller& teller);

}  // namespace kovalin
