// What the passes count beside the moves: the sizes the display needs, the notes on how a
// file travelled, and the counters' figures.
#include "rebuild/pass_accounting.h"

#include "platform/files.h"
#include "rebuild/names.h"

namespace kovalin::rebuild {

// The result runs parallel to `plan`: the size of entry k stands at index k, and an entry that
// does not move keeps its 0, so the indexes never shift.
Sizes MeasurePlan(const std::vector<PlannedEntry>& plan) {
  Sizes sizes(plan.size(), 0);
  for (std::size_t k = 0; k < plan.size(); ++k) {
    if (plan[k].fate != Fate::Moves) continue;
    const dos::Result<std::uint64_t> size = dos::GetFileSize(plan[k].dos_name);
    // A failed size query is passed over without a note, so a 0 here can also mean an empty file.
    if (size.ok()) sizes[k] = size.value();
  }
  return sizes;
}

// Adds at most one note per file: the three special renames return at once, and only the other two
// go on to the losses. `shown` goes into the text as it is given.
void NoteTravel(Notes& notes, const std::string& shown, const MoveOutcome& moved) {
  switch (moved.travel) {
    case Travel::RenameForLinks:
      notes.Add(shown +
                " has more than one hard link, so it was moved by renaming, which keeps "
                "them together");
      return;
    case Travel::RenameForOwner:
      notes.Add(shown +
                " belongs to an owner or group that this run cannot give a copy, so it "
                "was moved by renaming");
      return;
    case Travel::RenameForAttributes:
      notes.Add(shown +
                " has extended attributes that this run cannot set on a copy, so it was "
                "moved by renaming");
      return;
    case Travel::Copy:
    case Travel::Rename: break;
  }
  const std::uint8_t lost = moved.not_kept.not_kept;
  if (lost == 0) return;
  std::string what;
  // Puts a comma before each part but the first: a lost group and set-user-ID bit read "its group,
  // its set-user-ID bit".
  const auto add = [&what](const std::string& part) { what += (what.empty() ? "" : ", ") + part; };
  if ((lost & dos::not_kept::Group) != 0) add("its group");
  if ((lost & dos::not_kept::SetUserId) != 0) add("its set-user-ID bit");
  if ((lost & dos::not_kept::SetGroupId) != 0) add("its set-group-ID bit");
  for (const std::string& name : moved.not_kept.attributes) add("its attribute " + Printable(name));
  notes.Add(shown + " was copied without " + what + ": this run may not set them");
}

}  // namespace kovalin::rebuild
