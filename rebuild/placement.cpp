// Where each file lands when the second pass writes it back, and the placeholders that
// make that the table order: pure, over a map of the directory's slots.
#include "rebuild/placement.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "core/ascii_case.h"

namespace kovalin::rebuild {
namespace {

using dos::MountOptions;
using dos::ShortNameRule;
using dos::VolumeDriver;

constexpr std::size_t kVfatCharsPerSlot = 13;

// UTF-16 code units of a name as the host hands it over: UTF-8, or one byte a
// character (iocharset=iso8859-1 and the other single-byte sets).
std::size_t Utf16Length(std::string_view name, bool utf8) {
  return utf8 ? dos::Utf16Units(name) : name.size();
}

std::size_t SlotsFor(std::size_t units, std::size_t per_slot) {
  return (units + per_slot - 1) / per_slot;
}

// The case of one part of an 8.3 name; characters without case count as either.
struct PartCase {
  bool no_lower = true;
  bool no_upper = true;
};

// vfat writes a name without long-name slots only when it is a valid 8.3 name of
// plain ASCII characters (the kernel's vfat_create_shortname) whose case the
// shortname= rule can keep in the short entry.
bool FitsShortEntry(std::string_view name, ShortNameRule rule) {
  const std::size_t dot = name.rfind('.');
  const std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  const auto part_case = [](std::string_view part, PartCase& out) {
    for (const char c : part) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte <= 0x20 || byte >= 0x7F) return false;
      if (std::string_view(".+,;=[]\"*/:<>?\\|").find(c) != std::string_view::npos) return false;
      if (std::islower(byte)) out.no_lower = false;
      if (std::isupper(byte)) out.no_upper = false;
    }
    return true;
  };
  PartCase base_case;
  PartCase ext_case;
  if (!part_case(base, base_case) || !part_case(ext, ext_case)) return false;
  switch (rule) {
    case ShortNameRule::UpperOnly: return base_case.no_lower && ext_case.no_lower;
    case ShortNameRule::OneCase:
      return (base_case.no_lower || base_case.no_upper) && (ext_case.no_lower || ext_case.no_upper);
  }
  return false;
}

}  // namespace

int SlotMap::FirstFit(int n) const {
  int run = 0;
  const int size = static_cast<int>(taken.size());
  for (int slot = 0; slot < size; ++slot) {
    run = taken[static_cast<std::size_t>(slot)] ? 0 : run + 1;
    if (run == n) return slot - n + 1;
  }
  return can_grow ? size - run : -1;
}

void SlotMap::Take(int first, int n) {
  if (first < 0 || n <= 0) return;
  const auto end = static_cast<std::size_t>(first + n);
  if (taken.size() < end) taken.resize(end, false);
  std::fill(taken.begin() + first, taken.begin() + static_cast<std::ptrdiff_t>(end), true);
}

FileStep PlanFile(const SlotMap& map, int need, int placeholder_size, int floor) {
  FileStep step;
  SlotMap after = map;
  step.first_slot = after.FirstFit(need);
  // Each placeholder takes the first run that fits it, which lies in front of the gap
  // (or is the gap): the gaps fill from the start until the file lands behind `floor`.
  // A run that takes the file also takes a placeholder, so this ends.
  while (step.first_slot >= 0 && step.first_slot < floor) {
    const int slot = after.FirstFit(placeholder_size);
    if (slot < 0) break;  // a full fixed directory: nothing more can be written
    after.Take(slot, placeholder_size);
    step.placeholder_slots.push_back(slot);
    step.first_slot = after.FirstFit(need);
  }
  return step;
}

int EntriesFor(std::string_view name, const MountOptions& options) {
  switch (options.driver) {
    case VolumeDriver::Msdos:
    case VolumeDriver::Other: return 1;
    case VolumeDriver::Exfat: return dos::ExfatSetEntries(name);
    case VolumeDriver::Vfat: break;
  }
  if (FitsShortEntry(name, options.short_names)) return 1;
  return 1 + static_cast<int>(SlotsFor(Utf16Length(name, options.utf8), kVfatCharsPerSlot));
}

int SlotsOf(const dos::SlotEntry& entry, const MountOptions& options) {
  if (entry.slots > 0) return entry.slots;
  if (options.driver != VolumeDriver::Vfat || entry.long_name.empty()) return 1;
  return 1 +
         static_cast<int>(SlotsFor(Utf16Length(entry.long_name, options.utf8), kVfatCharsPerSlot));
}

PlacementPlan PlanPlacement(SlotMap map, std::span<const int> needs, int placeholder_slots,
                            int floor) {
  PlacementPlan plan;
  // Planned as if the directory could grow, so that a fixed one's shortfall is counted.
  const int size = static_cast<int>(map.taken.size());
  const bool fixed = !map.can_grow;
  map.can_grow = true;
  for (const int need : needs) {
    const FileStep step = PlanFile(map, need, placeholder_slots, floor);
    for (const int slot : step.placeholder_slots) map.Take(slot, placeholder_slots);
    map.Take(step.first_slot, need);
    floor = step.first_slot + need;
    plan.placeholders_before.push_back(static_cast<int>(step.placeholder_slots.size()));
    plan.first_slot.push_back(step.first_slot);
    plan.end = std::max(plan.end, floor);
  }
  if (fixed && plan.end > size) plan.missing = plan.end - size;
  return plan;
}

SlotMap MapOfDirectory(const dos::DirectorySlots& slots, const MountOptions& options,
                       const std::vector<std::string>& leaving) {
  std::set<std::string> gone;
  for (const std::string& name : leaving) gone.insert(LowerAscii(name));
  const auto is_leaving = [&](const dos::SlotEntry& entry) {
    for (const std::string* name : {&entry.long_name, &entry.short_name}) {
      if (name->empty()) continue;
      return gone.count(LowerAscii(*name)) != 0;
    }
    return false;
  };
  SlotMap map;
  map.can_grow = !slots.fixed;
  map.taken.assign(static_cast<std::size_t>(std::max(slots.size, 0)), false);
  for (const dos::SlotEntry& entry : slots.entries) {
    if (is_leaving(entry)) continue;
    map.Take(entry.first_slot, SlotsOf(entry, options));
  }
  // The label stays where it is, and no entry may be planned into its slot.
  for (const int slot : slots.kept) {
    if (slot >= 0 && slot < static_cast<int>(map.taken.size())) map.Take(slot, 1);
  }
  return map;
}

int EntriesShort(const dos::DirectorySlots& slots, const MountOptions& options,
                 const std::vector<std::string>& made, const std::vector<std::string>& moving,
                 int floor) {
  if (!slots.fixed) return 0;
  // Every stage is planned as if the directory could grow; its end beyond the real size
  // is the shortfall.
  SlotMap before = MapOfDirectory(slots, options, made);
  before.can_grow = true;
  std::vector<int> made_at;
  int end = 0;
  for (const std::string& name : made) {
    const int need = EntriesFor(name, options);
    made_at.push_back(before.FirstFit(need));
    before.Take(made_at.back(), need);
    end = std::max(end, made_at.back() + need);
  }
  std::vector<std::string> gone = made;
  gone.insert(gone.end(), moving.begin(), moving.end());
  SlotMap after = MapOfDirectory(slots, options, gone);
  after.can_grow = true;
  // What was made and does not move stays where it was made.
  for (std::size_t k = 0; k < made.size(); ++k) {
    if (std::find(moving.begin(), moving.end(), made[k]) == moving.end()) {
      after.Take(made_at[k], EntriesFor(made[k], options));
    }
  }
  std::vector<int> needs;
  for (const std::string& name : moving) needs.push_back(EntriesFor(name, options));
  const PlacementPlan plan =
      PlanPlacement(after, needs, EntriesFor(PlaceholderName(1), options), floor);
  end = std::max(end, plan.end);
  return std::max(0, end - slots.size);
}

std::string PlaceholderName(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "ZK%06d.KVS", number % 1000000);
  return name;
}

bool IsPlaceholderName(std::string_view name) {
  if (name.size() != 12 || strncasecmp(name.data(), "ZK", 2) != 0) return false;
  if (strncasecmp(name.data() + 8, ".KVS", 4) != 0) return false;
  return std::all_of(name.begin() + 2, name.begin() + 8,
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string_view PlaceholderText() {
  return "kovalin holds a directory entry with this file while it orders the directory; "
         "it is deleted at the end of the run\r\n";
}

PlaceholderBytes JudgePlaceholderBytes(std::string_view content) {
  return PlaceholderText().starts_with(content) ? PlaceholderBytes::Placeholder
                                                : PlaceholderBytes::Other;
}

}  // namespace kovalin::rebuild
