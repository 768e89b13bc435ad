#include "rebuild/recovery_plan.h"

#include "rebuild/names.h"
#include "core/fixed_names.h"

namespace kovalin::rebuild {

StampOrder OrderStamps(std::uint32_t held, std::uint32_t twin, RunWindow window) {
  if (held == twin) return StampOrder::Same;
  if (window.run_started == 0) return StampOrder::Unknown;
  const auto in_run = [&](std::uint32_t stamp) { return stamp >= window.run_started && stamp <= window.now; };
  const bool held_in_run = in_run(held);
  const bool twin_in_run = in_run(twin);
  if (held_in_run == twin_in_run) return StampOrder::Unknown;
  return held_in_run ? StampOrder::HeldIsCopy : StampOrder::TwinIsCopy;
}

RecoveryAction DecideRecovery(HeldKind held, TwinKind twin, Comparison comparison, StampOrder stamps) {
  if (held != HeldKind::File) return RecoveryAction::Leave;
  switch (twin) {
    case TwinKind::Absent: return RecoveryAction::MoveHome;
    case TwinKind::NotAFile: return RecoveryAction::Conflict;
    case TwinKind::Unknown: return RecoveryAction::Leave;
    case TwinKind::File: break;
  }
  switch (comparison) {
    case Comparison::Identical:
      switch (stamps) {
        case StampOrder::Same:
        case StampOrder::HeldIsCopy: return RecoveryAction::DropHeld;
        case StampOrder::TwinIsCopy: return RecoveryAction::ReplaceTwin;
        case StampOrder::Unknown: return RecoveryAction::Leave;
      }
      return RecoveryAction::Leave;
    case Comparison::HeldIsPrefix: return RecoveryAction::DropHeld;
    case Comparison::TwinIsPrefix: return RecoveryAction::ReplaceTwin;
    case Comparison::Different: return RecoveryAction::Conflict;
    case Comparison::Unreadable: return RecoveryAction::Leave;
  }
  return RecoveryAction::Leave;
}

HomeNames HomeNamesFor(std::string_view held, const std::vector<std::string>& list_items) {
  HomeNames names;
  const std::string prefix = HeldPath("");
  for (const std::string& item : list_items) {
    const std::string file_name = FileNameOfItem(item);
    if (CheckEntryName(file_name) != NameCheck::Movable) continue;
    const std::string home = OnDiskName(file_name);
    if (home == held) {
      names.held_is_listed = true;
      continue;
    }
    const std::string held_form = OnDiskName(HeldName(file_name));
    if (held_form.size() > prefix.size() && held_form.substr(prefix.size()) == held) {
      bool seen = false;
      for (const std::string& c : names.candidates) seen = seen || c == home;
      if (!seen) names.candidates.push_back(home);
    }
  }
  return names;
}

}  // namespace kovalin::rebuild
