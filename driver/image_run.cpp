// --image: the image or device opened, the order of each directory made by the same
// table and orders as a mounted run, and the image engine's refusals turned into exit codes.
#include "driver/image_run.h"

#include <map>
#include <memory>
#include <optional>

#include "core/failure.h"
#include "driver/arrange.h"
#include "driver/exit_code.h"
#include "driver/output.h"
#include "driver/rules.h"
#include "image/memory_device.h"
#include "image/order_image.h"
#include "listing/list_reader.h"
#include "platform/block_device.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/volume.h"
#include "rebuild/names.h"
#include "rebuild/progress.h"
#include "sort/junk.h"
#include "sort/playlist.h"

namespace kovalin {
namespace {

int ExitCodeOf(image::Refused refused) {
  switch (refused) {
    case image::Refused::InUse: return Code(Exit::ImageInUse);
    case image::Refused::NotAVolume: return Code(Exit::NotAVolume);
    case image::Refused::BadVolume: return Code(Exit::BadVolume);
    case image::Refused::Dirty: return Code(Exit::DirtyVolume);
    case image::Refused::NoRoom: return Code(Exit::NoJournalRoom);
    case image::Refused::NotFound: return Code(Exit::Usage);
    case image::Refused::StaleJournal: return Code(Exit::BadVolume);
    case image::Refused::Io: return Code(RuntimeError::DeviceIoError);
  }
  return 1;
}

// Which entries of one directory move, and in what order: the same table, the same
// exclusions and the same orders as a run on a mounted directory. The times come from
// the entries and the tags from the files' bytes inside the volume; what the order has
// to say goes to `notes`.
image::Checked<std::vector<std::size_t>> OrderEntries(const std::string& path,
                                                      const std::vector<image::OrderEntry>& entries,
                                                      const RunOptions& options,
                                                      std::vector<std::string>& notes) {
  FileTable table;
  table.limit = TableLimit::None;
  std::vector<dos::DirectoryEntry> here;
  std::map<std::string, const image::OrderEntry*> by_name;
  std::multimap<std::string, std::size_t> positions;
  int slot = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const image::OrderEntry& entry = entries[k];
    const bool folder = entry.kind == ItemKind::Folder;
    here.push_back({entry.name, folder ? dos::EntryKind::Directory : dos::EntryKind::File});
    by_name.emplace(entry.name, &entry);
    positions.emplace(entry.name, k);
    if (folder) continue;
    ++slot;
    (void)MakeRoom(table, slot);
    StoreItem(table, slot, entry.name);
    table.EntryCount = static_cast<Counter>(slot);
  }
  FolderReading reading;
  reading.folder = path;
  reading.modified_of = [&](const std::string& name) {
    const auto found = by_name.find(name);
    return found == by_name.end() ? INT64_MIN : found->second->modified;
  };
  reading.tags_of = [&](const std::string& name) {
    const auto found = by_name.find(name);
    if (found == by_name.end() || !found->second->content) return dos::TrackTags{};
    return dos::ReadTrackTagsFrom(name, found->second->size, found->second->content);
  };
  std::vector<std::string> said;
  if (const Status arranged =
          ArrangeTable(table, options, here, dos::NameCase::Blind, said, reading);
      !arranged.ok()) {
    return image::Refusal{image::Refused::NotFound, arranged.error().cause};
  }
  // Each note names the folder inside the volume that it is about.
  for (const std::string& note : said) notes.push_back(rebuild::Printable(path) + ": " + note);
  std::vector<std::size_t> order;
  for (int k = 1; k <= Slot(table.EntryCount); ++k) {
    const auto found = positions.find(table[k].DiskName);
    if (found == positions.end()) continue;
    order.push_back(found->second);
    positions.erase(found);
  }
  return order;
}

// A journal that is not the volume's any more is left for the user to judge; zeroing
// its first sector discards it.
std::string DiscardHint(const image::Refusal& refusal, const std::string& path) {
  if (refusal.kind != image::Refused::StaleJournal) return "";
  std::string quoted = "'";
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  return "; to discard it: dd if=/dev/zero of=" + quoted +
         " bs=512 seek=" + std::to_string(refusal.journal_offset / 512) + " count=1 conv=notrunc";
}

// The path as a shell reads it back, for a command the user may copy.
std::string ShellQuoted(const std::string& path) {
  if (path.find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+:@") ==
      std::string::npos) {
    return path;
  }
  std::string quoted = "'";
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A volume marked as not cleanly unmounted, or whose own accounts disagree (a check the
// file system's checker makes and repairs): the exact command that repairs it.
std::string RepairHint(const image::Refusal& refusal, const std::string& path) {
  const bool checked = refusal.line.find("fsck.") != std::string::npos;
  if (refusal.kind != image::Refused::Dirty &&
      !(refusal.kind == image::Refused::BadVolume && checked)) {
    return "";
  }
  const bool exfat = refusal.line.find("fsck.exfat") != std::string::npos;
  return ". To repair it: " + std::string(exfat ? "fsck.exfat -y " : "fsck.fat -a ") +
         ShellQuoted(path) + ", then run kovalin again";
}

// The last line of an image run under kovalin's own options, as a mounted run's: the
// files of the folders ordered, how many changed, the time taken.
std::string ImageSummary(const image::ImageReport& report, std::int64_t milliseconds) {
  std::size_t files = 0;
  for (const image::ListedDirectory& directory : report.directories) {
    for (const image::ListedEntry& entry : directory.entries)
      files += entry.kind == ItemKind::File ? 1 : 0;
  }
  const std::size_t folders = report.directories.size();
  return "ordered " + std::to_string(files) + (files == 1 ? " file in " : " files in ") +
         std::to_string(folders) + (folders == 1 ? " folder in " : " folders in ") +
         rebuild::TakenText(milliseconds) + "; " + std::to_string(report.directories_changed) +
         (report.directories_changed == 1 ? " folder was" : " folders were") + " rewritten";
}

// --verbose: each folder the run ordered, and whether its entries moved.
void NameFolders(const image::ImageReport& report) {
  for (const image::ListedDirectory& directory : report.directories) {
    WriteError(
        "kovalin: " + rebuild::Printable(directory.path) +
        (directory.first_out_of_place.empty()
             ? ": already in order\n"
             : ": reordered from " + rebuild::Printable(directory.first_out_of_place) + " on\n"));
  }
}

// --check on an image: the run made in memory left every directory as it was, or the
// first entry out of place is named for each that it changed.
int CheckedImage(const image::ImageReport& report) {
  int code = Code(Exit::Done);
  std::string out;
  for (const image::ListedDirectory& directory : report.directories) {
    if (directory.first_out_of_place.empty()) {
      out += rebuild::Printable(directory.path) + ": in order\n";
      continue;
    }
    WriteError("kovalin: " + rebuild::Printable(directory.path) +
               ": not in order: " + rebuild::Printable(directory.first_out_of_place) +
               " is the first entry out of place\n");
    code = Code(Exit::NotInTableOrder);
  }
  const int written = WriteOut(out);
  return code != Code(Exit::Done) ? code : written;
}

// --playlist with --image: a file inside the volume where the volume holds one by that
// path ("/Album/album.m3u"), its entries read from its folder there; otherwise a file
// of the host, its entries read from the folder ordered inside the volume. Empty with a
// message written where neither can be read.
constexpr std::size_t kPlaylistLimit = 16 * 1024 * 1024;
std::optional<PlaylistPaths> ReadImagePlaylist(dos::BlockDevice& device, const CommandLine& line) {
  const std::string& name = *line.playlist;
  const std::string inside = AbsolutePath("/", name);
  const image::Checked<std::optional<std::vector<std::byte>>> in_volume = image::ReadVolumeFile(
      device, line.partition, image::DirtyMarks::Refuse, inside, kPlaylistLimit);
  std::string bytes;
  std::string folder;
  if (in_volume.ok() && in_volume.value()) {
    const std::vector<std::byte>& read = *in_volume.value();
    bytes.assign(reinterpret_cast<const char*>(read.data()), read.size());
    folder = inside.substr(0, inside.rfind('/'));
    if (folder.empty()) folder = "/";
  } else {
    const dos::HostFile file = dos::ReadHostFile(name, kPlaylistLimit);
    if (file.refusal.refused()) {
      const std::string why =
          in_volume.ok()
              ? file.refusal.reason
              : in_volume.error().line + "; as a file of this system: " + file.refusal.reason;
      WriteError("kovalin: cannot read the playlist '" + name + "': " + why + "\n");
      return std::nullopt;
    }
    bytes = file.bytes;
    folder = AbsolutePath("/", line.directory.value_or("/"));
  }
  const Playlist parsed = ParsePlaylist(bytes);
  PlaylistPaths playlist;
  for (const std::string& path : parsed.paths) playlist.paths.push_back(AbsolutePath(folder, path));
  for (const std::string& entry : parsed.ignored) {
    WriteError("kovalin: " + rebuild::Printable(entry) +
               " in the playlist names no local file; it is left out\n");
  }
  return playlist;
}

// The playlists the rules name, each read from inside the volume, relative to the folder
// ordered. False with a message written where one cannot be read.
bool ReadImageRulePlaylists(dos::BlockDevice& device, const CommandLine& line,
                            RunOptions& options) {
  if (!options.rules) return true;
  auto rules = std::make_shared<FolderRules>(*options.rules);
  const std::string top = AbsolutePath("/", line.directory.value_or("/"));
  for (FolderRule& rule : rules->rules) {
    if (!rule.playlist) continue;
    const std::string where = rebuild::Printable(rules->file) + ":" + std::to_string(rule.line);
    const std::string inside = AbsolutePath(top, *rule.playlist);
    const image::Checked<std::optional<std::vector<std::byte>>> read = image::ReadVolumeFile(
        device, line.partition, image::DirtyMarks::Refuse, inside, kPlaylistLimit);
    if (!read.ok() || !read.value()) {
      WriteError("kovalin: " + where + ": cannot read the playlist " + rebuild::Printable(inside) +
                 " in the volume: " +
                 (read.ok() ? std::string("there is no such file") : read.error().line) +
                 "; nothing was written\n");
      return false;
    }
    const std::vector<std::byte>& bytes = *read.value();
    const std::string folder = inside.substr(0, inside.rfind('/'));
    PlaylistPaths paths;
    for (const std::string& path :
         ParsePlaylist(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
             .paths) {
      paths.paths.push_back(AbsolutePath(folder.empty() ? "/" : folder, path));
    }
    rule.playlist_paths = std::move(paths);
  }
  options.rules = std::move(rules);
  return true;
}

}  // namespace

std::string ImageListing(const image::ImageReport& report, const CommandLine& line) {
  const bool folders = line.ordering.folders != FolderPlace::Stay;
  std::string out;
  bool first = true;
  PlayerCount count;
  for (const image::ListedDirectory& directory : report.directories) {
    if (line.walk == Walk::Recursive) {
      out += std::string(first ? "" : "\n") + rebuild::Printable(directory.path) + ":\n";
      first = false;
    }
    if (line.numbers) {
      std::vector<CountedEntry> entries;
      for (const image::ListedEntry& entry : directory.entries)
        entries.push_back({entry.name, entry.kind, entry.hidden});
      out += NumberedLines(entries, *line.numbers, count);
      continue;
    }
    for (const image::ListedEntry& entry : directory.entries) {
      if (entry.kind == ItemKind::File) out += rebuild::Printable(entry.name) + "\n";
      if (folders && entry.kind == ItemKind::Folder) out += rebuild::Printable(entry.name) + "/\n";
    }
  }
  return out;
}

image::Checked<image::ImageReport> OrderImageAsAsked(
    dos::BlockDevice& device, const CommandLine& line, const RunOptions& options,
    image::DirtyMarks marks, const std::function<void(std::size_t)>& on_folder,
    std::vector<std::string>* notes) {
  image::ImageRequest request;
  request.action =
      line.action == Action::List ? image::ImageAction::Look : image::ImageAction::Order;
  request.folder = line.directory.value_or("/");
  request.recursive = line.walk == Walk::Recursive;
  request.partition = line.partition;
  request.dirty_marks = marks;
  return image::OrderImage(
      device, request,
      [&](const std::string& path, const std::vector<image::OrderEntry>& entries) {
        if (on_folder) on_folder(entries.size());
        std::vector<std::string> said;
        std::string ordered_by;
        const RunOptions here =
            OptionsInFolder(options, FolderBelowTop(path, AbsolutePath("/", request.folder)),
                            dos::NameCase::Blind, &ordered_by);
        // The dry run names what ordered each folder: a rule's line, or the command line.
        if (options.rules && line.action == Action::DryRun)
          said.push_back(rebuild::Printable(path) + ": ordered by " +
                         rebuild::Printable(ordered_by));
        auto order = OrderEntries(path, entries, here, said);
        if (notes != nullptr) notes->insert(notes->end(), said.begin(), said.end());
        return order;
      },
      [&](const std::string& name) {
        // As a mounted walk: what an operating system keeps for itself is not ordered inside.
        const bool junk = line.action != Action::List && line.ordering.junk != JunkPlace::Keep &&
                          IsJunk(name, ItemKind::Folder);
        return !junk && !Excluded(line.exclude, name, dos::NameCase::Blind);
      });
}

int RunImage(const CommandLine& line, const RunOptions& given) {
  RunOptions options = given;
  const std::string& path = *line.image;
  const bool writes = line.action == Action::Run;
  dos::OpenedDevice opened = dos::OpenVolumeDevice(
      path, writes ? dos::DeviceAccess::ReadWrite : dos::DeviceAccess::ReadOnly);
  switch (opened.refusal) {
    case dos::OpenRefusal::None: break;
    case dos::OpenRefusal::CannotOpen:
      WriteError("kovalin: cannot open '" + path + "': " + opened.reason + "\n");
      return Code(Exit::Usage);
    case dos::OpenRefusal::NoPermission:
      WriteError(
          "kovalin: cannot open '" + path + "': " + opened.reason +
          "; nothing was written. Run it as root (sudo kovalin --image=" + ShellQuoted(path) +
          " ...), or, while the stick is mounted for you, order it with kovalin "
          "--unmount FOLDER, which unmounts it through the disk service\n");
      return Code(Exit::ImageNotOpened);
    case dos::OpenRefusal::Folder:
      WriteError("kovalin: " + path +
                 " is a folder, not an image or a device; nothing was written. To order a "
                 "mounted stick there: kovalin " +
                 ShellQuoted(path) + " (or kovalin --unmount " + ShellQuoted(path) +
                 " for the exact order)\n");
      return Code(Exit::Usage);
    case dos::OpenRefusal::InUse:
      WriteError("kovalin: " + path + ": " + opened.reason +
                 "; unmount it first; nothing was written\n");
      return Code(Exit::ImageInUse);
    case dos::OpenRefusal::Busy:
      WriteError("kovalin: " + path + ": " + opened.reason + "; nothing was written\n");
      return Code(Exit::ImageInUse);
    case dos::OpenRefusal::NotAVolume:
      WriteError("kovalin: " + path + ": " + opened.reason + "; nothing was written\n");
      return Code(Exit::NotAVolume);
  }
  // A dry run and a listing write nowhere but memory: the dry run makes the very run
  // and shows what it made.
  std::optional<image::OverlayDevice> overlay;
  dos::BlockDevice* device = opened.device.get();
  if (!writes) device = &overlay.emplace(*opened.device);

  if (line.playlist && line.action != Action::List) {
    options.playlist = ReadImagePlaylist(*device, line);
    if (!options.playlist) return Code(Exit::Usage);
  }
  if (line.action != Action::List && !ReadImageRulePlaylists(*device, line, options))
    return Code(Exit::Usage);
  const std::int64_t started = dos::MonotonicMilliseconds();
  // --progress: the folders read so far, rewritten in place on a terminal, one line each
  // into a file; the run writes once every folder is read.
  const bool shows = writes && options.progress.display == Display::StatusLine;
  const bool on_screen = !dos::IsRedirected(dos::Stream::Output);
  std::size_t folders_read = 0;
  std::size_t entries_read = 0;
  std::size_t shown_width = 0;
  const auto on_folder = [&](std::size_t entries) {
    ++folders_read;
    entries_read += entries;
    if (!shows) return;
    const std::string status = "reading folders: " + std::to_string(folders_read) + " (" +
                               std::to_string(entries_read) + " entries)";
    shown_width = status.size();
    (void)WriteOut(on_screen ? "\r" + status : status + "\n");
  };
  std::vector<std::string> notes;
  const image::Checked<image::ImageReport> report =
      OrderImageAsAsked(*device, line, options, image::DirtyMarks::Refuse, on_folder, &notes);
  // The status line's row is cleared for what follows.
  if (shows && on_screen && shown_width > 0)
    (void)WriteOut("\r" + std::string(shown_width, ' ') + "\r");
  for (const std::string& note : notes) WriteError("kovalin: " + note + "\n");
  if (!report.ok()) {
    const image::Refusal& refusal = report.error();
    const bool before_any_write = refusal.kind != image::Refused::Io;
    WriteError("kovalin: " + path + ": " + refusal.line +
               (before_any_write ? "; nothing was written" : "") + DiscardHint(refusal, path) +
               RepairHint(refusal, path) + "\n");
    return ExitCodeOf(refusal.kind);
  }
  if (report.value().completed_interrupted) {
    WriteError(std::string("kovalin: ") + path + ": " +
               (writes ? "completed the ordering that an interrupted run had begun\n"
                       : "a run first completes the ordering that an interrupted run had begun "
                         "(shown here as done)\n"));
  }
  if (line.action == Action::Run) {
    if (options.progress.display == Display::Quiet) return Code(Exit::Done);
    if (options.progress.naming == Naming::EachFile) NameFolders(report.value());
    return WriteOut(ImageSummary(report.value(), dos::MonotonicMilliseconds() - started) + "\n");
  }
  if (line.action == Action::Check) return CheckedImage(report.value());
  return WriteOut(ImageListing(report.value(), line));
}

}  // namespace kovalin
