// The recovery's decisions for each held entry and for an earlier run's list file, pure;
// recovery.cpp carries them out.
#include "rebuild/recovery_plan.h"

#include "rebuild/names.h"
#include "core/fixed_names.h"

namespace kovalin::rebuild {

StampOrder OrderStamps(std::uint32_t held, std::uint32_t twin, RunWindow window) {
  if (held == twin) return StampOrder::Same;
  if (window.run_started == 0) return StampOrder::Unknown;
  const auto in_run = [&](std::uint32_t stamp) {
    return stamp >= window.run_started && stamp <= window.now;
  };
  const bool held_in_run = in_run(held);
  const bool twin_in_run = in_run(twin);
  if (held_in_run == twin_in_run) return StampOrder::Unknown;
  return held_in_run ? StampOrder::HeldIsCopy : StampOrder::TwinIsCopy;
}

RecoveryAction DecideRecovery(HeldKind held, TwinKind twin, Comparison comparison,
                              StampOrder stamps, Evidence evidence) {
  if (held != HeldKind::File || !evidence.held_ours) return RecoveryAction::Leave;
  const bool twin_there = twin == TwinKind::File || twin == TwinKind::NotAFile;
  // Another user's file is never compared with, dropped for or replaced.
  if (twin_there && !evidence.twin_ours) return RecoveryAction::Leave;
  if (!evidence.held_reads_back) return RecoveryAction::NeedsCheck;
  if (twin == TwinKind::File && comparison == Comparison::Identical && evidence.one_file_twice) {
    return RecoveryAction::NeedsCheck;
  }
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
  // A list item is the file's name as the directory holds it.
  for (const std::string& home : list_items) {
    if (CheckEntryName(home) != NameCheck::Movable || OnDiskName(home) != home) continue;
    if (home == held) {
      names.held_is_listed = true;
      continue;
    }
    // Cut by this build's name buffer, or by the 79-character one of older runs.
    const std::string full = HeldPath(home);
    const bool cut_here =
        OnDiskName(HeldName(home)) == prefix + std::string(held) && HeldName(home) != full;
    const bool cut_before = full.size() > kOlderNameBufferCut &&
                            full.substr(0, kOlderNameBufferCut) == prefix + std::string(held);
    if (cut_here || cut_before) {
      bool seen = false;
      for (const std::string& c : names.candidates) seen = seen || c == home;
      if (!seen) names.candidates.push_back(home);
    }
  }
  return names;
}

}  // namespace kovalin::rebuild

namespace kovalin::rebuild {

namespace {

// The name a line of DIR's bare listing stands for, undoing the forms the listing writes
// (platform/bare_listing): a name in double quotes, a name behind a tab, or the name as
// it stands. A line cut short (`complete` false) may have lost its closing quote.
std::string_view NameOfLine(std::string_view line, bool complete) {
  if (line.starts_with('\t')) return line.substr(1);
  if (!line.starts_with('"')) return line;
  line.remove_prefix(1);
  if (line.ends_with('"')) {
    line.remove_suffix(1);
  } else if (complete) {
    return {};  // an opening quote never closed: no form the listing writes
  }
  return line;
}

}  // namespace

bool HasListFileForm(std::string_view text, const std::vector<std::string>& names) {
  // A held name may be cut short (see HeldName): a line may extend it.
  const auto names_an_entry = [&](std::string_view line, bool complete) {
    for (const std::string& name : names) {
      if (name == line) return true;
      if (!complete && name.starts_with(line)) return true;
      if (complete && line.starts_with(name) &&
          name.size() + kHoldingDirectory.size() + 1 >= kOlderNameBufferCut) {
        return true;
      }
    }
    return false;
  };
  // DIR lists the list file itself, as it creates it first. A listing that names itself
  // is taken whole even when the user deleted some of the files it names since; one
  // that does not (cut short in its first lines) must name entries that are there.
  bool names_itself = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos) break;
    names_itself = names_itself || NameOfLine(text.substr(at, end - at), true) == kListFileName;
    at = end + 2;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    const bool complete = end != std::string_view::npos;
    std::string_view line = text.substr(start, complete ? end - start : std::string_view::npos);
    if (complete && line.empty()) return false;
    // A CR alone may be the first half of a line end that was never written.
    if (!complete && line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view name = NameOfLine(line, complete);
    if (complete && name.empty()) return false;
    for (const char c : name) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7f) return false;
    }
    if (!names_itself && !names_an_entry(name, complete)) return false;
    if (!complete) break;
    start = end + 2;
  }
  return true;
}

AsideAction DecideAside(AsideEvidence evidence) {
  if (!evidence.ours) return AsideAction::Leave;
  if (evidence.one_file_twice) return AsideAction::NeedsCheck;
  if (evidence.identical_twin) return AsideAction::Drop;
  if (evidence.name_free) return AsideAction::MoveHome;
  return AsideAction::Leave;
}

ListFileEntry JudgeListFileEntry(std::uint32_t links, bool regular, bool ours) {
  if (!regular) return ListFileEntry::NotAFile;
  if (links != 1) return ListFileEntry::Linked;
  if (!ours) return ListFileEntry::NotOurs;
  return ListFileEntry::Writable;
}

std::string_view ListFileEntryWords(ListFileEntry entry) {
  switch (entry) {
    case ListFileEntry::Linked:
      return "it has more than one hard link, so writing it would change another file";
    case ListFileEntry::NotAFile: return "it is not a regular file";
    case ListFileEntry::NotOurs: return "it belongs to another user";
    case ListFileEntry::Writable: break;
  }
  return "";
}

}  // namespace kovalin::rebuild
