#pragma once
// Ordering a volume that nobody has mounted, in place: each directory is read once,
// its records are put into the caller's order, and only the sectors of its entries
// that change are written, through the journal (image/journal.h). The boot sector,
// the FAT, the allocation bitmap and the data clusters are never written; only free
// clusters hold the journal for the moments it is needed.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/file_table.h"
#include "fat/reader.h"
#include "image/checked.h"
#include "platform/block_device.h"

namespace kovalin::image {

// An entry of a directory as the order sees it.
struct OrderEntry {
  std::string name;  // UTF-8, as the drivers show it
  ItemKind kind = ItemKind::File;
  std::int64_t modified = 0;  // nanoseconds since 1970
  std::uint64_t size = 0;     // a file's length in bytes
  // A file's bytes, `offset` counted from its start; each call reads only what it is
  // asked for (the tags of --order=tags), and nothing for a folder.
  fat::ReadAt content;
};

// The positions of the entries that move, in the order they take; every entry left
// out keeps its place. A refusal stops the run before anything is written. `path` is
// the directory inside the volume ("/", "/Music").
using Orderer = std::function<Checked<std::vector<std::size_t>>(const std::string& path,
                                                                const std::vector<OrderEntry>&)>;
// Whether a recursive run enters a folder of this name.
using FolderFilter = std::function<bool(const std::string& name)>;

enum class ImageAction {
  Order,  // order the directories
  Look,   // only list them (an interrupted run's journal is still completed first)
};

struct ImageRequest {
  ImageAction action = ImageAction::Order;
  std::string folder = "/";  // "/Music/Album": a folder inside the volume
  bool recursive = false;
  int partition = 0;  // 0: the volume itself, or the first FAT/exFAT partition
  DirtyMarks dirty_marks = DirtyMarks::Refuse;
};

struct ListedEntry {
  std::string name;
  ItemKind kind = ItemKind::File;
  bool hidden = false;
};
struct ListedDirectory {
  std::string path;                  // "/", "/Music", ...
  std::vector<ListedEntry> entries;  // in the order the directory holds them at the end
  // The first entry that did not stand in the order chosen ("" where all did, and
  // the directory was left as it was).
  std::string first_out_of_place;
};

struct ImageReport {
  std::string format;                        // "FAT12", "FAT16", "FAT32", "exFAT"
  bool completed_interrupted = false;        // a journal left by a cut run was written out
  std::vector<ListedDirectory> directories;  // in walk order
  std::size_t directories_changed = 0;
  std::size_t sectors_changed = 0;
  std::size_t journal_commits = 0;
};

// The bytes of the file at `path` inside the volume ("/Album/album.m3u", letters
// compared without case), no more than `limit`; nothing where the volume holds no such
// file. The volume is checked on the way as a run checks it, and nothing is written.
Checked<std::optional<std::vector<std::byte>>> ReadVolumeFile(dos::BlockDevice& device,
                                                              int partition, DirtyMarks marks,
                                                              const std::string& path,
                                                              std::size_t limit);

Checked<ImageReport> OrderImage(dos::BlockDevice& device, const ImageRequest& request,
                                const Orderer& orderer, const FolderFilter& enter);

}  // namespace kovalin::image
