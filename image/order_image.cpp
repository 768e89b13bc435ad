// The image mode's run: the volume found and opened, an interrupted journal completed, each
// directory read, planned and checked, and the changes committed through the journal.
#include "image/order_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>

#include "core/order_prefix.h"
#include "fat/exfat.h"
#include "fat/fat.h"
#include "image/format.h"
#include "image/journal.h"
#include "image/memory_device.h"
#include "image/partition.h"

namespace kovalin::image {
namespace {

Refusal IoRefusal(const std::string& what, const dos::BlockDevice& device) {
  return {Refused::Io, what + ": " + device.Error()};
}

// One directory as read: bytes joins its extents end to end in their order, and the records index
// entries in that joined buffer, not places on the volume.
struct Directory {
  std::string path;
  bool root = false;
  std::vector<Extent> extents;
  std::vector<std::byte> bytes;
  std::vector<Record> records;
};

// The change of one directory: every sector of it that the new contents change, and
// the checksums of those they leave as they are.
struct DirectoryChange {
  std::vector<JournalSector> sectors;
  std::vector<JournalGuard> guards;
};

std::string Below(const std::string& path, const std::string& name) {
  return path == "/" ? "/" + name : path + "/" + name;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

ItemKind KindOf(const Record& record) {
  return record.kind == RecordKind::Folder ? ItemKind::Folder : ItemKind::File;
}

// Records of other kinds are never shown to the orderer or listed in the report, yet SameRecords
// still checks that they survive.
bool Orderable(const Record& record) {
  return record.kind == RecordKind::File || record.kind == RecordKind::Folder;
}

// Calls `transfer(offset, span)` for the sectors at `offsets` (one sector each), each run
// of adjacent sectors in one call; false as soon as one call fails.
template <typename Span, typename Transfer>
bool EachSectorRun(const std::vector<std::uint64_t>& offsets, Span bytes,
                   std::uint32_t sector_bytes, Transfer transfer) {
  std::size_t k = 0;
  while (k < offsets.size()) {
    std::size_t run = 1;
    while (k + run < offsets.size() && offsets[k + run] == offsets[k] + run * sector_bytes) ++run;
    if (!transfer(offsets[k], bytes.subspan(k * sector_bytes, run * sector_bytes))) return false;
    k += run;
  }
  return true;
}

// Writes `bytes` to the sectors at `offsets`, each run of adjacent sectors in one write.
bool WriteSectors(dos::BlockDevice& device, const std::vector<std::uint64_t>& offsets, Bytes bytes,
                  std::uint32_t sector_bytes) {
  return EachSectorRun(offsets, bytes, sector_bytes,
                       [&device](std::uint64_t at, Bytes part) { return device.Write(at, part); });
}

bool ReadSectors(dos::BlockDevice& device, const std::vector<std::uint64_t>& offsets,
                 MutableBytes bytes, std::uint32_t sector_bytes) {
  return EachSectorRun(
      offsets, bytes, sector_bytes,
      [&device](std::uint64_t at, MutableBytes part) { return device.Read(at, part); });
}

// Reads `out` from `offset` of a file of `size` bytes that lies in `extents`.
bool ReadWithin(dos::BlockDevice& device, const std::vector<Extent>& extents, std::uint64_t size,
                std::uint64_t offset, MutableBytes out) {
  if (offset > size || out.size() > size - offset) return false;
  std::uint64_t start = 0;  // of the extent in the file
  for (const Extent& extent : extents) {
    if (out.empty()) break;
    if (offset < start + extent.bytes) {
      const std::uint64_t skip = offset - start;
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(extent.bytes - skip, out.size()));
      if (!device.Read(extent.offset + skip, out.first(count))) return false;
      out = out.subspan(count);
      offset += count;
    }
    start += extent.bytes;
  }
  return out.empty();
}

// Where a journal stands: the first free clusters, or where none can hold it, the
// slack after the last cluster up to the end of the image, device or partition.
enum class Place { FreeClusters, Slack };

class Run {
 public:
  Run(dos::BlockDevice& device, Format& format, const ImageRequest& request)
      : device_(device), format_(format), request_(request), sector_(format.SectorBytes()) {}

  // A journal a cut run left, in either place: written out where the volume is still
  // its own.
  Checked<bool> CompleteInterrupted() {
    bool completed = false;
    for (const Place place : {Place::FreeClusters, Place::Slack}) {
      const Checked<bool> done = CompleteFrom(place);
      KOVALIN_TRY(done);
      completed = completed || done.value();
    }
    return completed;
  }

  Checked<bool> CompleteFrom(Place place) {
    const std::vector<std::uint64_t> first = Room(place, 1);
    if (first.empty()) return false;
    std::vector<std::byte> head(sector_);
    if (!device_.Read(first[0], head))
      return IoRefusal("the journal's room cannot be read", device_);
    const std::optional<std::size_t> length = JournalLength(head);
    if (!length) return false;
    const std::vector<std::uint64_t> room = Room(place, *length);
    if (room.empty()) return false;
    std::vector<std::byte> bytes(*length * sector_);
    if (!ReadSectors(device_, room, bytes, sector_))
      return IoRefusal("the journal cannot be read", device_);
    const std::optional<Journal> journal = DecodeJournal(bytes, sector_);
    if (!journal) return false;  // torn while it was written: the directories were not touched
    VolumeNow now;
    now.identity = format_.Identity();
    std::vector<std::uint64_t> targets;
    for (const JournalSector& sector : journal->sectors) {
      if (!format_.MayHoldDirectory(sector.offset)) return false;
      std::vector<std::byte> here(sector_);
      if (!device_.Read(sector.offset, here))
        return IoRefusal("a directory cannot be read", device_);
      now.sectors.push_back(std::move(here));
      targets.push_back(sector.offset);
    }
    for (const JournalGuard& guard : journal->guards) {
      if (!format_.MayHoldDirectory(guard.offset)) return false;
      std::vector<std::byte> here(sector_);
      if (!device_.Read(guard.offset, here))
        return IoRefusal("a directory cannot be read", device_);
      now.guards.push_back(Crc32(here));
    }
    const Replay replay = DecideReplay(*journal, now);
    if (replay == Replay::Stale) {
      Refusal stale{Refused::StaleJournal,
                    "an interrupted run left a journal, but the volume was written to since; "
                    "the journal is left alone"};
      stale.journal_offset = room[0];
      return stale;
    }
    if (replay == Replay::Write) {
      std::vector<std::byte> data;
      for (const JournalSector& sector : journal->sectors)
        data.insert(data.end(), sector.data.begin(), sector.data.end());
      if (!WriteSectors(device_, targets, data, sector_) || !device_.Flush()) {
        return IoRefusal("the interrupted run's directories cannot be written", device_);
      }
    }
    if (const Checked<bool> cleared = ClearJournal(room[0]); !cleared.ok()) return cleared.error();
    return replay == Replay::Write;
  }

  Checked<Directory> ReadDirectory(const std::string& path, const Record* folder) {
    Directory directory;
    directory.path = path;
    directory.root = folder == nullptr;
    Checked<std::vector<Extent>> extents =
        folder == nullptr ? format_.RootExtents()
                          : format_.FolderExtents(*folder, "the folder " + Quoted(path));
    KOVALIN_TRY(extents);
    directory.extents = std::move(extents.value());
    std::uint64_t total = 0;
    for (const Extent& extent : directory.extents) total += extent.bytes;
    directory.bytes.resize(total);
    std::uint64_t at = 0;
    for (const Extent& extent : directory.extents) {
      if (!device_.Read(extent.offset, MutableBytes(directory.bytes).subspan(at, extent.bytes))) {
        return IoRefusal("the directory " + Quoted(path) + " cannot be read", device_);
      }
      at += extent.bytes;
    }
    Checked<std::vector<Record>> records =
        format_.Parse(directory.bytes, directory.root, "the directory " + Quoted(path));
    KOVALIN_TRY(records);
    directory.records = std::move(records.value());
    KOVALIN_TRY(NothingAfterEnd(directory));
    for (const Record& record : directory.records) {
      if (!Orderable(record)) continue;
      const std::string what = Quoted(Below(path, record.name));
      KOVALIN_TRY(Claim(directory, record, Below(path, record.name)));
      const Checked<bool> checked = format_.CheckRecord(record, what);
      KOVALIN_TRY(checked);
    }
    return directory;
  }

  // Every directory of the volume once, before anything is written: every file's and
  // folder's clusters followed and taken (ReadDirectory), so that a cluster in two
  // chains, a cluster in use that the allocation bitmap calls free, an entry in use
  // after an end mark, or a folder that leads back to a directory above it is refused
  // wherever on the volume it is, and the journal's room is free of every chain. The
  // walk keeps the directories on its path in a list of its own, not on the stack, so
  // no depth can end it.
  Checked<bool> CheckAccounts() {
    struct Level {
      std::string path;
      std::uint64_t first_byte = 0;
      std::vector<Record> folders;
      std::size_t next = 0;
    };
    const auto level = [](const Directory& directory) {
      Level here{directory.path, FirstByte(directory), {}, 0};
      for (const Record& record : directory.records) {
        if (record.kind == RecordKind::Folder) here.folders.push_back(record);
      }
      return here;
    };
    if (format_.RootCluster() != 0)
      claims_.emplace(format_.RootCluster(), Claimant{UINT64_MAX, "/"});
    Checked<Directory> root = ReadDirectory("/", nullptr);
    KOVALIN_TRY(root);
    std::vector<Level> path{level(root.value())};
    while (!path.empty()) {
      Level& here = path.back();
      if (here.next == here.folders.size()) {
        path.pop_back();
        continue;
      }
      const Record folder = here.folders[here.next++];
      const std::string where = Below(here.path, folder.name);
      Checked<Directory> below = ReadDirectory(where, &folder);
      KOVALIN_TRY(below);
      const std::uint64_t first = FirstByte(below.value());
      for (const Level& above : path) {
        if (above.first_byte == first) {
          return Bad("the folder " + Quoted(where) + " is its own directory or one that holds it");
        }
      }
      path.push_back(level(below.value()));
    }
    return true;
  }

  // A file's bytes as the order reads them: its clusters found on the first read, and
  // each read only what it asks for. Until then it holds two pointers (the record and
  // its folder's path outlive it), as a run by name makes one for every file and reads
  // none.
  fat::ReadAt ContentOf(const Record& record, const std::string& folder) {
    using Found = Checked<std::vector<Extent>>;
    return [this, record = &record, folder = &folder, extents = std::shared_ptr<Found>()](
               std::uint64_t offset, MutableBytes out) mutable {
      if (!extents) {
        extents = std::make_shared<Found>(
            format_.FileExtents(*record, Quoted(Below(*folder, record->name))));
      }
      return extents->ok() && ReadWithin(device_, extents->value(), record->size, offset, out);
    };
  }

  // The folder the request names, each directory on the way read once.
  Checked<Directory> FindFolder() { return FindFolder(request_.folder); }
  Checked<Directory> FindFolder(std::string_view rest) {
    Checked<Directory> here = ReadDirectory("/", nullptr);
    std::string path = "/";
    while (here.ok()) {
      while (rest.starts_with('/')) rest.remove_prefix(1);
      if (rest.empty()) break;
      const std::size_t slash = rest.find('/');
      const std::string_view name = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
      const Record* found = nullptr;
      for (const Record& record : here.value().records) {
        if (record.kind == RecordKind::Folder && format_.SameName(record.name, name))
          found = &record;
      }
      if (found == nullptr) {
        return Refusal{Refused::NotFound,
                       "the volume has no folder " + Quoted(Below(path, std::string(name)))};
      }
      const Record folder = *found;
      path = Below(path, folder.name);
      here = ReadDirectory(path, &folder);
    }
    return here;
  }

  // Plans one directory and, for a recursive run, every folder below it.
  Checked<bool> Plan(Directory directory, const Orderer& orderer, const FolderFilter& enter) {
    std::vector<std::size_t> order;
    std::string first_out_of_place;
    bool keep = false;
    if (request_.action == ImageAction::Order) {
      std::vector<OrderEntry> entries;
      std::vector<std::size_t> positions;  // entry -> record
      for (std::size_t k : RecordsInPlace(directory.records)) {
        const Record& record = directory.records[k];
        if (!Orderable(record)) continue;
        OrderEntry entry{record.name, KindOf(record), record.modified * 1'000'000'000, 0, {}};
        if (record.kind == RecordKind::File) {
          entry.size = record.size;
          entry.content = ContentOf(record, directory.path);
        }
        entries.push_back(std::move(entry));
        positions.push_back(k);
      }
      Checked<std::vector<std::size_t>> chosen = orderer(directory.path, entries);
      KOVALIN_TRY(chosen);
      for (const std::size_t position : chosen.value()) order.push_back(positions.at(position));
      // A directory whose entries already stand in the order chosen keeps every byte.
      std::vector<std::size_t> in_place(entries.size());
      std::iota(in_place.begin(), in_place.end(), std::size_t{0});
      const std::size_t prefix = InOrderPrefix(in_place, chosen.value());
      if (prefix < chosen.value().size()) {
        first_out_of_place = entries[chosen.value()[prefix]].name;
      } else {
        order.clear();
        keep = true;
      }
    }
    std::vector<std::byte> planned = request_.action == ImageAction::Order && !keep
                                         ? PlanEntries(directory.bytes, directory.records, order)
                                         : directory.bytes;
    // The plan is read back as the drivers will read it: the same records, or nothing.
    Checked<std::vector<Record>> after =
        format_.Parse(planned, directory.root, "the planned " + Quoted(directory.path));
    if (!after.ok() || !SameRecords(directory, planned, after.value())) {
      return Refusal{Refused::BadVolume,
                     "the new order of " + Quoted(directory.path) +
                         " would not hold the same entries; nothing was written"};
    }
    ListedDirectory listed{directory.path, {}, first_out_of_place};
    for (const std::size_t k : RecordsInPlace(after.value())) {
      const Record& record = after.value()[k];
      if (Orderable(record)) listed.entries.push_back({record.name, KindOf(record), record.hidden});
    }
    report_.directories.push_back(std::move(listed));

    DirectoryChange change = Changes(directory, planned);
    if (!change.sectors.empty()) {
      report_.directories_changed += 1;
      report_.sectors_changed += change.sectors.size();
      changes_.push_back(std::move(change));
    }
    if (!request_.recursive) return true;
    // The walk keeps the directories on its way down: a folder entry that leads back to
    // one of them would be walked for ever, and a hostile depth would end the stack.
    if (walked_.size() == kDeepestWalk) {
      return Refusal{Refused::BadVolume, "its folders are nested deeper than " +
                                             std::to_string(kDeepestWalk) + " levels at " +
                                             Quoted(directory.path)};
    }
    walked_.push_back(FirstByte(directory));
    const struct Leave {
      std::vector<std::uint64_t>& walked;
      ~Leave() { walked.pop_back(); }
    } leave{walked_};
    for (const std::size_t k : RecordsInPlace(after.value())) {
      const Record& record = after.value()[k];
      if (record.kind != RecordKind::Folder || !enter(record.name)) continue;
      const std::string path = Below(directory.path, record.name);
      Checked<Directory> below = ReadDirectory(path, &record);
      KOVALIN_TRY(below);
      if (std::find(walked_.begin(), walked_.end(), FirstByte(below.value())) != walked_.end()) {
        return Refusal{Refused::BadVolume,
                       "the folder " + Quoted(path) + " is its own directory or one that holds it"};
      }
      KOVALIN_TRY(Plan(std::move(below.value()), orderer, enter));
    }
    return true;
  }

  // Commits the planned changes in as few journals as the free room allows, each
  // directory whole within one; what fits is decided on the journals as they will be
  // written (deflated), before anything is.
  Checked<bool> Commit() {
    if (changes_.empty()) return true;
    struct Batch {
      std::vector<const DirectoryChange*> changes;
      std::vector<std::byte> sealed;
    };
    const auto seal = [&](const std::vector<const DirectoryChange*>& changes) {
      Journal journal;
      journal.sector_bytes = sector_;
      journal.volume_crc = format_.Identity();
      for (const DirectoryChange* change : changes) {
        journal.sectors.insert(journal.sectors.end(), change->sectors.begin(),
                               change->sectors.end());
        journal.guards.insert(journal.guards.end(), change->guards.begin(), change->guards.end());
      }
      return EncodeJournal(journal);
    };
    const auto fits = [&](const std::vector<std::byte>& sealed) {
      return !RoomFor(sealed.size() / sector_).empty();
    };
    std::vector<Batch> batches;
    std::vector<const DirectoryChange*> all;
    for (const DirectoryChange& change : changes_) all.push_back(&change);
    // Mostly the free room holds all of it, and one journal commits the whole run.
    if (std::vector<std::byte> sealed = seal(all); fits(sealed)) {
      batches.push_back({all, std::move(sealed)});
    } else {
      for (const DirectoryChange* change : all) {
        if (!batches.empty()) {
          std::vector<const DirectoryChange*> with = batches.back().changes;
          with.push_back(change);
          if (std::vector<std::byte> sealed = seal(with); fits(sealed)) {
            batches.back() = {std::move(with), std::move(sealed)};
            continue;
          }
        }
        std::vector<std::byte> alone = seal({change});
        if (!fits(alone)) {
          return Refusal{Refused::NoRoom,
                         "neither the free clusters nor the slack after the last cluster can hold "
                         "the journal of a directory of " +
                             std::to_string(change->sectors.size()) + " changed sectors"};
        }
        batches.push_back({{change}, std::move(alone)});
      }
    }
    std::uint64_t first_room = 0;
    for (const Batch& batch : batches) {
      std::vector<std::uint64_t> targets;
      std::vector<std::byte> data;
      for (const DirectoryChange* change : batch.changes) {
        for (const JournalSector& sector : change->sectors) {
          targets.push_back(sector.offset);
          data.insert(data.end(), sector.data.begin(), sector.data.end());
        }
      }
      const std::vector<std::uint64_t> room = RoomFor(batch.sealed.size() / sector_);
      first_room = room.at(0);
      if (!WriteSectors(device_, room, batch.sealed, sector_) || !device_.Flush()) {
        return IoRefusal("the journal cannot be written (no directory was touched)", device_);
      }
      if (!WriteSectors(device_, targets, data, sector_) || !device_.Flush()) {
        return IoRefusal(
            "a directory cannot be written; the next run completes it from the journal", device_);
      }
      report_.journal_commits += 1;
    }
    return ClearJournal(first_room);
  }

  ImageReport& report() { return report_; }

 private:
  std::vector<std::uint64_t> Room(Place place, std::size_t sectors) const {
    if (place == Place::FreeClusters) return format_.JournalRoom(sectors);
    std::vector<std::uint64_t> room;
    const std::uint64_t start = format_.SlackStart();
    if (start + static_cast<std::uint64_t>(sectors) * sector_ > device_.Size()) return room;
    for (std::size_t k = 0; k < sectors; ++k)
      room.push_back(start + static_cast<std::uint64_t>(k) * sector_);
    return room;
  }

  // The free clusters where they hold the journal, else the slack, else nothing.
  std::vector<std::uint64_t> RoomFor(std::size_t sectors) const {
    std::vector<std::uint64_t> room = Room(Place::FreeClusters, sectors);
    return room.empty() ? Room(Place::Slack, sectors) : room;
  }

  // The clear needs no flush of its own: a sealed journal whose sectors all hold their
  // new contents is only cleared by the next run, and one whose volume has changed
  // since is left alone.
  Checked<bool> ClearJournal(std::uint64_t offset) {
    const std::vector<std::byte> zero(sector_, std::byte{0});
    if (!device_.Write(offset, zero)) {
      return IoRefusal(
          "the finished journal cannot be cleared (it is harmless: the next run sees it is done)",
          device_);
    }
    return true;
  }

  bool SameRecords(const Directory& directory, Bytes planned,
                   const std::vector<Record>& after) const {
    const auto key = [](Bytes bytes, const Record& r) {
      return std::string(reinterpret_cast<const char*>(bytes.data()) + r.first * kEntrySize,
                         r.count * kEntrySize);
    };
    std::vector<std::string> before_keys;
    std::vector<std::string> after_keys;
    for (const Record& r : directory.records) before_keys.push_back(key(directory.bytes, r));
    for (const Record& r : after) after_keys.push_back(key(planned, r));
    std::sort(before_keys.begin(), before_keys.end());
    std::sort(after_keys.begin(), after_keys.end());
    return before_keys == after_keys;
  }

  DirectoryChange Changes(const Directory& directory, Bytes planned) const {
    DirectoryChange change;
    std::uint64_t at = 0;
    for (const Extent& extent : directory.extents) {
      for (std::uint64_t k = 0; k < extent.bytes; k += sector_, at += sector_) {
        const Bytes old = Bytes(directory.bytes).subspan(at, sector_);
        const Bytes now = planned.subspan(at, sector_);
        if (std::memcmp(old.data(), now.data(), sector_) == 0) {
          change.guards.push_back({extent.offset + k, Crc32(old)});
          continue;
        }
        change.sectors.push_back({extent.offset + k, Crc32(old), Crc32(now),
                                  std::vector<std::byte>(old.begin(), old.end()),
                                  std::vector<std::byte>(now.begin(), now.end())});
      }
    }
    return change;
  }

  // Where the entry `index` of a directory lies on the volume.
  static std::uint64_t EntryOffset(const Directory& directory, std::size_t index) {
    std::uint64_t at = index * kEntrySize;
    for (const Extent& extent : directory.extents) {
      if (at < extent.bytes) return extent.offset + at;
      at -= extent.bytes;
    }
    return UINT64_MAX;
  }

  // Two entries that name the same first cluster (the folder walked and then entered
  // is one entry, met twice) would share their clusters: a cross-link that a chain of
  // its own cannot show; a folder that names the cluster of a folder above it, or of
  // the root, leads back to it.
  Checked<bool> Claim(const Directory& directory, const Record& record, const std::string& path) {
    if (record.start == 0) return true;
    const std::uint64_t entry = EntryOffset(directory, record.first);
    const auto [claim, fresh] = claims_.emplace(record.start, Claimant{entry, path});
    if (fresh || claim->second.entry == entry) return true;
    const std::string& other = claim->second.path;
    const bool above = other == "/" || path.starts_with(other + "/");
    if (record.kind == RecordKind::Folder && above) {
      return Bad("the folder " + Quoted(path) + " is its own directory or one that holds it");
    }
    return Bad(Quoted(path) + " shares its first cluster (" + std::to_string(record.start) +
               ") with " + (other == "/" ? std::string("the root directory") : Quoted(other)));
  }

  // The drivers read on past an end mark, and a plan writes zeros after it: an entry in
  // use there would be lost.
  Checked<bool> NothingAfterEnd(const Directory& directory) const {
    const Bytes bytes(directory.bytes);
    const std::size_t entries = bytes.size() / kEntrySize;
    std::size_t k = 0;
    while (k < entries && Byte(bytes, k * kEntrySize) != 0) ++k;
    for (std::size_t end = k; k < entries; ++k) {
      if (format_.EntryInUse(bytes.subspan(k * kEntrySize, kEntrySize))) {
        return Bad("the directory " + Quoted(directory.path) + " holds an entry in use (entry " +
                   std::to_string(k) + ") after its end mark (entry " + std::to_string(end) + ")");
      }
    }
    return true;
  }

  // Where a directory begins on the volume: what tells two directories apart.
  static std::uint64_t FirstByte(const Directory& directory) {
    return directory.extents.empty() ? 0 : directory.extents.front().offset;
  }
  // Deeper than any path a driver can name; far short of the stack's end.
  static constexpr std::size_t kDeepestWalk = 1024;

  dos::BlockDevice& device_;
  Format& format_;
  const ImageRequest& request_;
  std::uint32_t sector_;
  ImageReport report_;
  std::vector<DirectoryChange> changes_;
  std::vector<std::uint64_t> walked_;  // the first byte of each directory above the one planned
  struct Claimant {
    std::uint64_t entry = 0;  // where its entry lies on the volume
    std::string path;
  };
  std::map<std::uint32_t, Claimant> claims_;  // first cluster -> the entry that names it
};

// A volume that fails a check is named with the tool that checks and repairs it.
Refusal WithChecker(Refusal refusal, const std::string& checker) {
  // Other refusals, such as a missing folder or a failed read, pass through unchanged.
  if (refusal.kind == Refused::BadVolume || refusal.kind == Refused::Dirty) {
    refusal.line += "; check it with " + checker + " before ordering it";
  }
  return refusal;
}

Checked<std::unique_ptr<Format>> OpenFormat(dos::BlockDevice& device, DirtyMarks marks) {
  std::vector<std::byte> boot(512);
  if (device.Size() < boot.size() || !device.Read(0, boot)) {
    return Refusal{Refused::NotAVolume, "it is too small to hold a FAT or exFAT volume"};
  }
  if (fat::LooksLikeFat(boot)) return OpenFat(device, boot, marks);
  if (fat::LooksLikeExfat(boot)) return OpenExfat(device, marks);
  return Refusal{Refused::NotAVolume, "it holds no FAT or exFAT volume"};
}

}  // namespace

Checked<std::optional<std::vector<std::byte>>> ReadVolumeFile(dos::BlockDevice& whole,
                                                              int partition, DirtyMarks marks,
                                                              const std::string& path,
                                                              std::size_t limit) {
  const Checked<VolumePlace> place = FindVolume(whole, partition);
  KOVALIN_TRY(place);
  WindowDevice device(whole, place.value().offset, place.value().bytes);
  Checked<std::unique_ptr<Format>> opened = OpenFormat(device, marks);
  KOVALIN_TRY(opened);
  ImageRequest request;
  request.action = ImageAction::Look;
  Run run(device, *opened.value(), request);
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const Checked<Directory> folder = run.FindFolder(
      slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash));
  if (!folder.ok()) {
    if (folder.error().kind == Refused::NotFound) return std::optional<std::vector<std::byte>>();
    return folder.error();
  }
  for (const Record& record : folder.value().records) {
    if (record.kind != RecordKind::File || !opened.value()->SameName(record.name, name)) continue;
    if (record.size > limit) {
      return Refusal{Refused::NotFound,
                     Quoted(path) + " is larger than " + std::to_string(limit) + " bytes"};
    }
    std::vector<std::byte> bytes(record.size);
    if (!run.ContentOf(record, folder.value().path)(0, bytes))
      return IoRefusal(Quoted(path) + " cannot be read", device);
    return std::optional<std::vector<std::byte>>(std::move(bytes));
  }
  return std::optional<std::vector<std::byte>>();
}

Checked<ImageReport> OrderImage(dos::BlockDevice& whole, const ImageRequest& request,
                                const Orderer& orderer, const FolderFilter& enter) {
  const Checked<VolumePlace> place = FindVolume(whole, request.partition);
  KOVALIN_TRY(place);
  WindowDevice device(whole, place.value().offset, place.value().bytes);
  Checked<std::unique_ptr<Format>> opened = OpenFormat(device, request.dirty_marks);
  if (!opened.ok()) {
    std::vector<std::byte> boot(512);
    const bool exfat = device.Read(0, boot) && fat::LooksLikeExfat(boot);
    return WithChecker(opened.error(), exfat ? "fsck.exfat" : "fsck.fat");
  }
  Format& format = *opened.value();
  const auto refused = [&](const Refusal& refusal) {
    return WithChecker(refusal, format.Checker());
  };
  const auto interrupted = [&](Run& run) -> Checked<bool> {
    Checked<bool> completed = run.CompleteInterrupted();
    if (!completed.ok()) {
      Refusal refusal = completed.error();
      if (refusal.kind == Refused::StaleJournal) refusal.journal_offset += place.value().offset;
      return refused(refusal);
    }
    return completed;
  };
  // The accounts are checked on the volume as an interrupted run's journal leaves it
  // (a directory cut in its writing can list an entry twice), and that journal is
  // written out only once they agree: first all of it in memory.
  {
    OverlayDevice preview(device);
    Run look(preview, format, request);
    KOVALIN_TRY(interrupted(look));
    if (const Checked<bool> agree = look.CheckAccounts(); !agree.ok())
      return refused(agree.error());
  }
  Run run(device, format, request);
  run.report().format = format.Name();
  const Checked<bool> completed = interrupted(run);
  KOVALIN_TRY(completed);
  run.report().completed_interrupted = completed.value();

  Checked<Directory> folder = run.FindFolder();
  if (!folder.ok()) return refused(folder.error());
  if (const Checked<bool> planned = run.Plan(std::move(folder.value()), orderer, enter);
      !planned.ok()) {
    return refused(planned.error());
  }
  if (const Checked<bool> committed = run.Commit(); !committed.ok())
    return refused(committed.error());
  return run.report();
}

}  // namespace kovalin::image
