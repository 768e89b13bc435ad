// The rebuild's side of placement: the room check before anything moves, the
// placeholders of the second pass, and their removal.
#include "rebuild/placement_steps.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "core/ascii_case.h"
#include "core/fixed_names.h"
#include "platform/file_systems.h"
#include "platform/file_state.h"
#include "platform/files.h"
#include "rebuild/text_file.h"
#include "rebuild/holding.h"
#include "rebuild/names.h"
#include "rebuild/notes.h"

namespace kovalin::rebuild {
namespace {

constexpr int kRescanRounds = 4;

// The entry of `name` in a scan: by its long name, or its short one where it has none.
const dos::SlotEntry* Find(const dos::DirectorySlots& slots, std::string_view name) {
  for (const dos::SlotEntry& entry : slots.entries) {
    const std::string& shown = entry.long_name.empty() ? entry.short_name : entry.long_name;
    if (EqualsIgnoringCase(shown, name)) return &entry;
  }
  return nullptr;
}

// Whether the entry `name` (whose state is `state`) holds a placeholder: a regular file
// of one link, every byte of it read and each a placeholder's.
bool HoldsPlaceholder(const std::string& name, const dos::FileState& state) {
  if (!state.regular || state.links != 1) return false;
  const std::string content = ReadText(name, PlaceholderText().size() + 1);
  return static_cast<std::int64_t>(content.size()) == state.size &&
         JudgePlaceholderBytes(content) == PlaceholderBytes::Placeholder;
}

int PlaceholderSize(const dos::MountOptions& options) {
  return EntriesFor(PlaceholderName(1), options);
}

}  // namespace

std::string NoRoomLine(const RoomCheck& room) {
  std::string line = "the directory cannot hold the files once they are written back: it has " +
                     std::to_string(room.size) + " entries and " + std::to_string(room.missing) +
                     (room.missing == 1 ? " more is" : " more are") +
                     " needed; nothing was moved. Move some files into a folder";
  if (room.winnt_fits) {
    line +=
        ", or mount the volume with shortname=winnt (it keeps lower-case 8.3 names in one entry)";
  }
  return line + ", then run kovalin again";
}

namespace {

// On an exFAT volume (or a FUSE one, which may be exFAT) whose device cannot be read,
// the entries' places are unknown and no gap can be filled: the user hears it before
// anything moves.
std::string BlindnessOf(dos::VolumeDriver driver) {
  const dos::Result<dos::MountEntry> mount = dos::MountOfCurrentDirectory();
  if (!mount.ok()) return {};
  const dos::EntryPlaces places =
      dos::FactsOfMount(mount.value().fs_type, mount.value().source).places;
  if (driver != dos::VolumeDriver::Exfat && places != dos::EntryPlaces::DeviceMaybeExfat) return {};
  return "the places of this directory's entries cannot be read (no read access to " +
         mount.value().source +
         "): where folders or deleted entries lie between the files, some may land out of order";
}

}  // namespace

Placer::Placer() {
  const dos::Result<dos::MountOptions> options = dos::CurrentMountOptions();
  if (!options.ok()) return;
  options_ = options.value();
  // The placeholders are closed once written, so the check of each at the end must
  // hold on a volume that numbers a file anew when it reads it back.
  const dos::FileSystemFacts* const volume = dos::CurrentFileSystem();
  numbers_ = volume != nullptr ? volume->numbers : dos::InodeNumbers::HandedOutAgain;
  const dos::Result<dos::MountEntry> mount = dos::MountOfCurrentDirectory();
  places_ = mount.ok() ? dos::FactsOfMount(mount.value().fs_type, mount.value().source).places
                       : dos::EntryPlaces::Nowhere;
  if (options_.driver == dos::VolumeDriver::Vfat || options_.driver == dos::VolumeDriver::Msdos) {
    places_ = dos::EntryPlaces::DriverCall;
  } else if (places_ != dos::EntryPlaces::ReaddirOffsets) {
    // exFAT through FUSE (or a FUSE volume that may be exFAT): its device tells.
    places_ = dos::EntryPlaces::ExfatDevice;
  }
  dos::Result<dos::DirectorySlots> slots = Scan();
  if (!slots.ok() && places_ == dos::EntryPlaces::ReaddirOffsets) {
    places_ = dos::EntryPlaces::ExfatDevice;
    slots = Scan();
  }
  if (!slots.ok()) {
    if (places_ == dos::EntryPlaces::ExfatDevice) blind_ = BlindnessOf(options_.driver);
    return;
  }
  if (places_ != dos::EntryPlaces::DriverCall) {
    options_.driver = dos::VolumeDriver::Exfat;
    options_.utf8 = true;
  }
  slots_ = std::move(slots.value());
  active_ = true;
}

dos::Result<dos::DirectorySlots> Placer::Scan() const {
  switch (places_) {
    case dos::EntryPlaces::DriverCall: return dos::ReadDirectorySlots(options_.driver);
    case dos::EntryPlaces::ReaddirOffsets: return dos::ReadExfatSlotsFromOffsets();
    default: return dos::ReadExfatDirectorySlots();
  }
}

namespace {

std::vector<std::string> NamesOf(const dos::DirectorySlots& slots) {
  std::vector<std::string> names;
  for (const dos::SlotEntry& entry : slots.entries) {
    names.push_back(entry.long_name.empty() ? entry.short_name : entry.long_name);
  }
  return names;
}

}  // namespace

std::vector<std::string> Placer::OnDiskOrder() const {
  const dos::Result<dos::DirectorySlots> slots = Scan();
  return slots.ok() ? NamesOf(slots.value()) : std::vector<std::string>{};
}

std::vector<std::string> Placer::OrderAsRead() const { return NamesOf(slots_); }

RoomCheck Placer::CheckRoom(const std::vector<std::string>& moving,
                            const std::vector<std::string>& made) const {
  RoomCheck check;
  if (!active_ || !slots_.fixed) return check;
  check.size = slots_.size;
  // Files written back land after the entry that stays last, gaps before it filled.
  const auto floor_under = [&](const dos::MountOptions& options) {
    const dos::SlotEntry* stays = last_home_.empty() ? nullptr : Find(slots_, last_home_);
    return stays ? stays->first_slot + SlotsOf(*stays, options) : 0;
  };
  check.missing = EntriesShort(slots_, options_, made, moving, floor_under(options_));
  if (check.missing > 0 && options_.driver == dos::VolumeDriver::Vfat &&
      options_.short_names != dos::ShortNameRule::OneCase) {
    dos::MountOptions winnt = options_;
    winnt.short_names = dos::ShortNameRule::OneCase;
    check.winnt_fits = EntriesShort(slots_, winnt, made, moving, floor_under(winnt)) == 0;
  }
  return check;
}

bool Placer::HasRoomFor(std::string_view name) const {
  if (!active_ || !slots_.fixed) return true;
  return MapOfDirectory(slots_, options_, {}).FirstFit(EntriesFor(name, options_)) >= 0;
}

void Placer::StartSecondPass(std::set<std::string> taken) {
  if (!active_) return;
  for (const std::string& name : taken) taken_.insert(LowerAscii(name));
  floor_ = 0;
  Rescan();  // the floor stands after an entry that stays, if any
}

void Placer::Rescan() {
  dos::Result<dos::DirectorySlots> slots = Scan();
  if (!slots.ok()) return;  // the model stands as it is
  slots_ = std::move(slots.value());
  map_ = MapOfDirectory(slots_, options_, {});
  for (const int slot : phantoms_) map_.Take(slot, 1);
  if (const dos::SlotEntry* last = last_home_.empty() ? nullptr : Find(slots_, last_home_)) {
    floor_ = last->first_slot + SlotsOf(*last, options_);
  }
}

bool Placer::CreatePlaceholder() {
  for (int tries = 0; tries < 1000; ++tries) {
    const std::string name = PlaceholderName(next_number_++);
    if (taken_.count(LowerAscii(name)) != 0) continue;
    const dos::Result<dos::Handle> made = dos::CreateNew(name, 0);
    if (made.error() == dos::DosError::FileExists) continue;
    if (!made.ok() || made.value() == dos::kNoHandle) {
      fill_error_ = "a placeholder could not be created (DOS error " +
                    std::to_string(dos::Code(made.error())) + ")";
      return false;
    }
    const std::string_view text = PlaceholderText();
    const dos::Result<std::uint16_t> written =
        dos::Write(made.value(), std::as_bytes(std::span(text.data(), text.size())));
    (void)dos::Close(made.value());
    const dos::Result<dos::FileState> state = dos::GetFileState(name);
    placeholders_.push_back({name, state.ok() ? std::optional(state.value()) : std::nullopt});
    if (!written.ok() || written.value() != text.size()) {
      fill_error_ = "a placeholder could not be written (the disk is full)";
      return false;
    }
    return true;
  }
  fill_error_ = "no free placeholder name";
  return false;
}

void Placer::BeforeFile(const std::string& name) {
  if (!active_) return;
  const int need = EntriesFor(name, options_);
  const int size = PlaceholderSize(options_);
  for (int round = 0; round < kRescanRounds; ++round) {
    const FileStep step = PlanFile(map_, need, size, floor_);
    if (step.placeholder_slots.empty()) return;
    for (const int slot : step.placeholder_slots) {
      if (!CreatePlaceholder()) {
        unfilled_.push_back(name);
        Rescan();
        return;
      }
      (void)slot;
    }
    Rescan();
    // A slot readdir shows free that kept no placeholder is not free to the driver
    // either (a volume label, or long-name slots the msdos driver cannot see).
    for (const int slot : step.placeholder_slots) {
      if (places_ != dos::EntryPlaces::ExfatDevice && slot >= 0 &&
          slot < static_cast<int>(map_.taken.size()) &&
          !map_.taken[static_cast<std::size_t>(slot)]) {
        phantoms_.insert(slot);
        map_.Take(slot, 1);
      }
    }
  }
  if (!PlanFile(map_, need, size, floor_).placeholder_slots.empty()) {
    fill_error_ = "the driver did not put the placeholders where they were due";
    unfilled_.push_back(name);
  }
}

void Placer::AfterFile(const std::string& name, bool came_home) {
  if (!active_ || !came_home) return;
  const int need = EntriesFor(name, options_);
  const int first = map_.FirstFit(need);
  map_.Take(first, need);
  floor_ = std::max(floor_, first + need);
  last_home_ = name;
}

int Placer::Finish(Notes& notes) {
  int left = 0;
  for (const Made& made : placeholders_) {
    // Only the file this run made goes: the same file, still holding a placeholder's
    // bytes. Whatever else stands under the name now is someone's and stays.
    const dos::Result<dos::FileState> now = dos::GetFileState(made.name);
    if (now.error() == dos::DosError::FileNotFound) continue;
    if (!made.state || !now.ok() || !dos::SameFileOverTime(*made.state, now.value(), numbers_) ||
        !HoldsPlaceholder(made.name, now.value())) {
      notes.Add(Printable(made.name) +
                " is kept: it cannot be shown to be the placeholder this run wrote");
      ++left;
      continue;
    }
    const dos::DosError deleted = dos::Delete(made.name);
    if (deleted != dos::DosError::None && deleted != dos::DosError::FileNotFound) {
      // No later run can tell it from a file of the user's, so the user is told.
      notes.Add("the placeholder " + made.name + " could not be deleted (DOS error " +
                std::to_string(dos::Code(deleted)) +
                "); it holds nothing of yours and may be deleted");
      ++left;
    }
  }
  placeholders_.clear();
  for (const std::string& name : unfilled_) {
    notes.Add(Printable(name) +
              " may stand ahead of files written before it: a gap of free entries "
              "in front of them could not be filled (" +
              fill_error_ + ")");
  }
  return left;
}

int RemoveLeftPlaceholders() {
  const auto listed = dos::ListDirectory("");
  if (!listed.ok()) return 0;
  bool interrupted = false;
  for (const dos::DirectoryEntry& entry : listed.value()) {
    interrupted = interrupted || entry.name == kListFileName ||
                  EqualsIgnoringCase(entry.name, kHoldingDirectory);
  }
  if (!interrupted) return 0;
  int left = 0;
  for (const dos::DirectoryEntry& entry : listed.value()) {
    if (entry.kind != dos::EntryKind::File || !IsPlaceholderName(entry.name)) continue;
    const dos::Result<dos::FileState> state = dos::GetFileState(entry.name);
    if (!state.ok() || !state.value().owned_by_us || !HoldsPlaceholder(entry.name, state.value()))
      continue;
    if (dos::Delete(entry.name) != dos::DosError::None) ++left;
  }
  return left;
}

namespace {

// zk_temp is made unless one that holds entries is kept.
std::vector<std::string> HoldingToMake() {
  if (ProbeHoldingDirectory() == HoldingState::DirectoryWithEntries) return {};
  return {std::string(kHoldingDirectory)};
}

}  // namespace

RoomCheck CheckRoomToReturn(const Placer& placer, const std::vector<std::string>& moving) {
  return placer.CheckRoom(moving, HoldingToMake());
}

RoomCheck CheckRoomBeforeListing() {
  // Only a root that cannot grow can run out of room: elsewhere no scan is needed.
  const dos::Result<bool> fixed = dos::CurrentDirectoryIsFixedRoot();
  if (fixed.ok() && !fixed.value()) return {};
  const Placer placer;
  if (!placer.active()) return {};
  const auto listed = dos::ListDirectory("");
  if (!listed.ok()) return {};
  std::vector<std::string> moving;
  bool list_file = false;
  for (const dos::DirectoryEntry& entry : listed.value()) {
    if (entry.kind != dos::EntryKind::File || IsPlaceholderName(entry.name)) continue;
    moving.push_back(entry.name);
    list_file = list_file || entry.name == kListFileName;
  }
  // The listing writes the list file first, and DIR lists it with the files.
  std::vector<std::string> made;
  if (!list_file) {
    made.emplace_back(kListFileName);
    moving.emplace_back(kListFileName);
  }
  for (std::string& holding : HoldingToMake()) made.push_back(std::move(holding));
  return placer.CheckRoom(moving, made);
}

}  // namespace kovalin::rebuild
