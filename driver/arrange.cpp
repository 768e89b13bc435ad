// ArrangeTable and its helpers: the folders added, the names --exclude matches taken out,
// the playlist's files placed, and the table put into the order the options ask for.
#include "driver/arrange.h"

#include <cstdint>
#include <optional>

#include "core/fixed_names.h"
#include "driver/rules.h"
#include "listing/list_reader.h"
#include "platform/tags/track_tags.h"
#include "platform/volume.h"
#include "rebuild/names.h"
#include "sort/junk.h"
#include "sort/playlist.h"
#include "sort/sort.h"

namespace kovalin {

std::string TableName(const FileTable& table, int slot) { return table[slot].DiskName; }

bool Excluded(const std::vector<std::string>& patterns, const std::string& name,
              dos::NameCase name_case) {
  for (const std::string& pattern : patterns) {
    if (dos::MatchesShellPattern(pattern, name, name_case)) return true;
  }
  return false;
}

namespace {

// The track position a file's tags give; none for a file without a track number. A
// tag that cannot be read, or a number that is none, is a note.
std::optional<TrackPosition> TrackOf(const std::string& name, const TagsOf& tags_of,
                                     std::vector<std::string>& notes) {
  const dos::TrackTags tags = tags_of(name);
  if (tags.access == dos::AccessDate::Changed) {
    notes.push_back(rebuild::Printable(name) +
                    ": reading its tags changed its access date, which could not be put back");
  }
  switch (tags.reading) {
    case dos::TagReading::NotAudio: return std::nullopt;
    case dos::TagReading::Unreadable:
      notes.push_back(rebuild::Printable(name) +
                      ": its tags cannot be read; it follows the files with track numbers");
      return std::nullopt;
    case dos::TagReading::Read: break;
  }
  if (tags.track.empty()) return std::nullopt;
  const std::optional<std::uint32_t> track = TagNumber(tags.track);
  if (!track) {
    notes.push_back(rebuild::Printable(name) + ": its track number \"" +
                    rebuild::Printable(tags.track) +
                    "\" is no number; it follows the files with track numbers");
    return std::nullopt;
  }
  // A disc number that is none counts as the first disc, as a missing one does.
  return TrackPosition{TagNumber(tags.disc).value_or(1), *track};
}

// The files the playlist names come first, in its order; an entry of this folder that
// is not here is a note (an excluded one is here, and keeps its place).
void PlaceListed(const RunOptions& options, const std::string& folder, dos::NameCase name_case,
                 std::vector<OrderItem>& items, std::vector<std::string>& notes) {
  const PlaylistPaths& playlist = *options.playlist;
  std::vector<std::string> names;
  for (const OrderItem& item : items) names.push_back(item.name);
  const PlaylistPlaces places = PlacesInFolder(playlist.paths, folder, names, MatchOf(name_case));
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (!places.place[k] || items[k].kind != ItemKind::File) continue;
    items[k].group = Group::Listed;
    items[k].listed_at = *places.place[k];
  }
  for (const std::string& missing : places.missing) {
    if (Excluded(options.exclude, missing.substr(missing.rfind('/') + 1), name_case)) continue;
    notes.push_back(rebuild::Printable(missing) + " is in the playlist but not in the folder");
  }
}

}  // namespace

TextUse TextUseOf(const RunOptions& options, RunTarget /*target*/) {
  const auto needs = [](const Ordering& ordering, bool playlist) {
    return NeedsOf(ordering.key).collation == KeyCollation::Collated ||
           !ordering.ignored_prefixes.empty() || playlist;
  };
  bool needed = needs(options.ordering, options.playlist.has_value());
  if (options.rules) {
    for (const FolderRule& rule : options.rules->rules)
      needed = needed || needs(rule.options.ordering, rule.playlist.has_value());
  }
  return needed ? TextUse::Loaded : TextUse::None;
}

NameMatch MatchOf(dos::NameCase name_case) {
  return name_case == dos::NameCase::Blind ? NameMatch::IgnoreCase : NameMatch::Exact;
}

std::vector<std::string> JunkFilesOf(const std::vector<dos::DirectoryEntry>& entries,
                                     const std::vector<std::string>& exclude,
                                     dos::NameCase name_case) {
  std::vector<std::string> junk;
  for (const dos::DirectoryEntry& entry : entries) {
    if (entry.kind == dos::EntryKind::File && IsJunk(entry.name, ItemKind::File) &&
        !Excluded(exclude, entry.name, name_case)) {
      junk.push_back(entry.name);
    }
  }
  return junk;
}

std::vector<std::string> FoldersOf(const std::vector<dos::DirectoryEntry>& entries) {
  std::vector<std::string> folders;
  for (const dos::DirectoryEntry& entry : entries) {
    if (entry.kind == dos::EntryKind::Directory && entry.name != kHoldingDirectory) {
      folders.push_back(entry.name);
    }
  }
  return folders;
}

Status ArrangeTable(FileTable& table, const RunOptions& options,
                    const std::vector<dos::DirectoryEntry>& here, dos::NameCase name_case,
                    std::vector<std::string>& notes) {
  FolderReading reading;
  reading.modified_of = [](const std::string& name) {
    const dos::Result<std::int64_t> modified = dos::ModificationTime(name);
    // A name whose time cannot be read orders as the oldest; the rebuild then says
    // what became of it.
    return modified.ok() ? modified.value() : INT64_MIN;
  };
  reading.tags_of = [](const std::string& name) { return dos::ReadTrackTags(name); };
  // Only a playlist asks where the directory is.
  if (options.playlist) reading.folder = dos::CurrentDirectoryName();
  return ArrangeTable(table, options, here, name_case, notes, reading);
}

Status ArrangeTable(FileTable& table, const RunOptions& options,
                    const std::vector<dos::DirectoryEntry>& here, dos::NameCase name_case,
                    std::vector<std::string>& notes, const FolderReading& reading) {
  const Ordering& ordering = options.ordering;
  if (ordering.folders != FolderPlace::Stay) {
    for (const std::string& folder : FoldersOf(here)) {
      const int slot = Slot(table.EntryCount + 1);
      if (!MakeRoom(table, slot)) break;
      StoreItem(table, slot, folder);
      table[slot].Kind = ItemKind::Folder;
      table.EntryCount += 1;
    }
  }
  if (!options.exclude.empty()) {
    // An excluded name keeps its entry: it never enters the run.
    std::vector<int> kept;
    for (int k = 1; k <= Slot(table.EntryCount); ++k) {
      if (!Excluded(options.exclude, TableName(table, k), name_case)) kept.push_back(k);
    }
    Reorder(table, kept);
  }

  if (ordering.key == OrderKey::Dos) (void)SortFileList(table, table.EntryCount);
  const auto holds_junk = [&] {
    for (int k = 1; k <= Slot(table.EntryCount); ++k) {
      if (IsJunk(TableName(table, k), table[k].Kind)) return true;
    }
    return false;
  };
  if (ordering.key == OrderKey::Dos && ordering.direction == Direction::Forward &&
      ordering.folders != FolderPlace::First && ordering.folders != FolderPlace::Last &&
      ordering.letter_case == LetterCase::Exact && ordering.ignored_prefixes.empty() &&
      options.last.empty() && !options.playlist &&
      (ordering.junk == JunkPlace::Keep || !holds_junk())) {
    return {};  // the exchange sort's order is the run's
  }

  const Outcome<std::optional<Collator>> collator = OpenRunCollator(ordering.key);
  KOVALIN_TRY(collator);
  const KeyNeeds needs = NeedsOf(ordering.key);

  std::vector<OrderItem> items;
  for (int k = 1; k <= Slot(table.EntryCount); ++k) {
    OrderItem item{TableName(table, k), table[k].Kind, 0};
    if (needs.times == KeyTimes::Read) item.modified = reading.modified_of(item.name);
    if (needs.tags == KeyTags::Read && item.kind == ItemKind::File)
      item.track = TrackOf(item.name, reading.tags_of, notes);
    if (Excluded(options.last, item.name, name_case)) item.group = Group::Last;
    items.push_back(std::move(item));
  }
  if (options.playlist) PlaceListed(options, reading.folder, name_case, items, notes);
  std::vector<int> slots;
  for (const std::size_t position :
       ArrangeItems(items, ordering, collator.value() ? &*collator.value() : nullptr)) {
    slots.push_back(static_cast<int>(position) + 1);
  }
  Reorder(table, slots);
  return {};
}

}  // namespace kovalin
