#pragma once
// What the ordering needs of a file system, whichever it is: where its directories
// lie, how their entries group into records, which chains and sizes to check, and
// where the journal may stand.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/checked.h"
#include "image/directory.h"
#include "platform/block_device.h"

namespace kovalin::image {

struct Extent {
  std::uint64_t offset = 0;  // on the volume
  std::uint64_t bytes = 0;
};

// The extents of a list of clusters, adjacent clusters merged into one extent. For
// either geometry: both give ClusterOffset and cluster_bytes.
template <typename Geometry>
std::vector<Extent> ClusterExtents(const Geometry& g, const std::vector<std::uint32_t>& clusters) {
  std::vector<Extent> extents;
  for (const std::uint32_t cluster : clusters) {
    const std::uint64_t offset = g.ClusterOffset(cluster);
    if (!extents.empty() && extents.back().offset + extents.back().bytes == offset) {
      extents.back().bytes += g.cluster_bytes;
    } else {
      extents.push_back({offset, g.cluster_bytes});
    }
  }
  return extents;
}

class Format {
 public:
  virtual ~Format() = default;
  virtual std::string Name() const = 0;
  virtual std::string Checker() const = 0;  // the tool that checks and repairs it
  virtual std::uint32_t SectorBytes() const = 0;
  // A checksum of what the journal must find unchanged: the boot sector and the FAT
  // (exFAT: the boot region and the allocation bitmap).
  virtual std::uint32_t Identity() const = 0;
  virtual Checked<std::vector<Extent>> RootExtents() = 0;
  virtual Checked<std::vector<Extent>> FolderExtents(const Record& folder,
                                                     const std::string& what) = 0;
  // Where a file's bytes lie, in order (the last extent may run past its size).
  virtual Checked<std::vector<Extent>> FileExtents(const Record& file, const std::string& what) = 0;
  virtual Checked<std::vector<Record>> Parse(Bytes bytes, bool root,
                                             const std::string& where) const = 0;
  // A file's or folder's clusters: its chain whole and its size matching it.
  virtual Checked<bool> CheckRecord(const Record& record, const std::string& what) = 0;
  // The offsets of the first `sectors` sectors of the free clusters, in cluster
  // order, or nothing when the free clusters hold fewer.
  virtual std::vector<std::uint64_t> JournalRoom(std::size_t sectors) const = 0;
  // The first byte after the last cluster: from there to the end of the image, device
  // or partition lies the slack no file system structure uses.
  virtual std::uint64_t SlackStart() const = 0;
  // Whether a sector may hold directory entries (a journal writes nowhere else).
  virtual bool MayHoldDirectory(std::uint64_t offset) const = 0;
  // Whether a directory entry is in use: after a directory's end mark none may be, as
  // a driver that reads on would show it and a plan would not keep it.
  virtual bool EntryInUse(Bytes entry) const = 0;
  // The root directory's first cluster (0: the fixed root of FAT12/16).
  virtual std::uint32_t RootCluster() const = 0;
  // Whether two names (UTF-8) name one entry, as the volume's driver matches a name
  // that is looked up.
  virtual bool SameName(std::string_view a, std::string_view b) const = 0;
};

// The FAT12/16/32 volume whose boot sector is `boot`; the FAT copies are read,
// compared and checked, and a dirty mark refuses it unless `marks` expects one.
Checked<std::unique_ptr<Format>> OpenFat(dos::BlockDevice& device, Bytes boot, DirtyMarks marks);

// The exFAT volume: the boot region checked with its checksum, the active FAT and the
// allocation bitmap read, and a dirty mark refuses it unless `marks` expects one.
Checked<std::unique_ptr<Format>> OpenExfat(dos::BlockDevice& device, DirtyMarks marks);

}  // namespace kovalin::image
