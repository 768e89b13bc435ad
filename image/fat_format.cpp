// The FAT12/16/32 side of the ordering.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "core/ascii_case.h"
#include "fat/fat.h"
#include "image/format.h"
#include "image/names.h"

namespace kovalin::image {
namespace {

using fat::DirectoryRole;
using fat::FatBits;
using fat::FatGeometry;
using fat::FatTable;

// Answers questions about one FAT volume from tables loaded at the start: OpenFat reads the boot
// sector and the FAT copies, checks them and moves them into a FatFormat, which asks nothing more
// of the device. Folder, file and FAT32 root extents come from cluster chains, all fetched through
// Chain, which keeps each good result in chains_ and hands owner_ to the walk. JournalRoom
// consults owner_ as well as the FAT, so its answer reflects the chains followed before it is
// called.
class FatFormat final : public Format {
 public:
  // Cluster numbers start at 2, so owner_ has two unused entries in front and is indexed by the
  // number itself: 100 clusters are numbered 2 to 101 and need 102 entries. Its size is read from
  // g_, which must therefore stay declared before owner_.
  FatFormat(FatGeometry geometry, FatTable fat, std::vector<std::byte> boot)
      : g_(geometry),
        fat_(std::move(fat)),
        boot_(std::move(boot)),
        owner_(g_.clusters + 2, false) {}

  std::string Name() const override {
    return g_.bits == FatBits::Fat12 ? "FAT12" : g_.bits == FatBits::Fat16 ? "FAT16" : "FAT32";
  }
  std::string Checker() const override { return "fsck.fat"; }
  std::uint32_t SectorBytes() const override { return g_.sector_bytes; }
  // Computed only where a journal is read or written.
  std::uint32_t Identity() const override {
    // The boot sector's checksum is fed into the FAT's, so one value covers both. A journal keeps
    // this value, so changing the order or the bytes covered would make journals already written
    // look stale.
    if (!identity_) identity_ = Crc32(fat_.bytes(), Crc32(boot_));
    return *identity_;
  }

  Checked<std::vector<Extent>> RootExtents() override {
    // FAT12 and FAT16 keep the root in a fixed area before the clusters, so it is one extent with
    // no chain. On FAT32 it is a chain like any other folder's.
    if (g_.bits != FatBits::Fat32) return std::vector<Extent>{{g_.root_offset, g_.root_bytes}};
    const Checked<std::vector<std::uint32_t>> chain = Chain(g_.root_cluster, "the root directory");
    KOVALIN_TRY(chain);
    return ClusterExtents(g_, chain.value());
  }

  Checked<std::vector<Extent>> FolderExtents(const Record& folder,
                                             const std::string& what) override {
    // Unlike a file, a folder can't be without a cluster, so a zero start is refused here rather
    // than read as empty.
    if (folder.start == 0) return Bad(what + " has no cluster");
    const Checked<std::vector<std::uint32_t>> chain = Chain(folder.start, what);
    KOVALIN_TRY(chain);
    return ClusterExtents(g_, chain.value());
  }

  Checked<std::vector<Extent>> FileExtents(const Record& file, const std::string& what) override {
    // An empty file owns no cluster and yields no extents. A zero start with a size above zero is
    // not noticed here; CheckRecord reports it.
    if (file.start == 0) return std::vector<Extent>{};
    const Checked<std::vector<std::uint32_t>> chain = Chain(file.start, what);
    KOVALIN_TRY(chain);
    return ClusterExtents(g_, chain.value());
  }

  Checked<std::vector<Record>> Parse(Bytes bytes, bool root,
                                     const std::string& where) const override {
    return fat::ParseFatDirectory(bytes, g_.bits, root ? DirectoryRole::Root : DirectoryRole::Sub,
                                  where, TextNames());
  }

  Checked<bool> CheckRecord(const Record& record, const std::string& what) override {
    if (record.kind == RecordKind::Folder) {
      // A folder's FAT entry gives no usable size, so there is nothing to compare: following its
      // chain to the end is the whole check.
      const Checked<std::vector<Extent>> extents = FolderExtents(record, what);
      KOVALIN_TRY(extents);
      return true;
    }
    if (record.kind != RecordKind::File) return true;
    // Rounded up to whole clusters: with clusters of 4096 bytes, 4096 bytes need one, 4097 need
    // two and 0 need none.
    const std::uint64_t needed = (record.size + g_.cluster_bytes - 1) / g_.cluster_bytes;
    if (record.start == 0) {
      if (needed != 0)
        return Bad(what + " has " + std::to_string(record.size) + " bytes but no cluster");
      return true;
    }
    const Checked<std::vector<std::uint32_t>> chain = Chain(record.start, what);
    KOVALIN_TRY(chain);
    // The chain must have exactly the clusters the size needs, with one exception: a file of zero
    // bytes may still hold a single cluster.
    if (chain.value().size() != needed && !(needed == 0 && chain.value().size() == 1)) {
      return Bad("the size of " + what + " (" + std::to_string(record.size) +
                 " bytes) does not match its chain of " + std::to_string(chain.value().size()) +
                 " clusters");
    }
    return true;
  }

  // Free in the FAT and in no chain the walk followed (which never runs through a
  // free entry, so this only makes sure of it).
  std::vector<std::uint64_t> JournalRoom(std::size_t sectors) const override {
    const std::uint32_t per_cluster = g_.cluster_bytes / g_.sector_bytes;
    std::vector<std::uint64_t> room;
    for (std::uint32_t c = 2; c < g_.clusters + 2 && room.size() < sectors; ++c) {
      if (fat_.At(c).kind != FatTable::Kind::Free || owner_[c]) continue;
      // The inner loop has the same limit, so the last cluster may be used in part: for 10 sectors
      // at 8 per cluster, the first free cluster gives 8 and the next gives 2.
      for (std::uint32_t k = 0; k < per_cluster && room.size() < sectors; ++k) {
        room.push_back(g_.ClusterOffset(c) + static_cast<std::uint64_t>(k) * g_.sector_bytes);
      }
    }
    if (room.size() < sectors) return {};
    return room;
  }

  // The highest cluster is numbered clusters + 1, so the offset of the number after it is where
  // the cluster area ends.
  std::uint64_t SlackStart() const override { return g_.ClusterOffset(g_.clusters + 2); }

  bool MayHoldDirectory(std::uint64_t offset) const override {
    if (offset % g_.sector_bytes != 0) return false;
    // The fixed root needs its own test because it lies outside the data area; a FAT32 root is
    // already covered by in_data.
    const bool in_root = g_.bits != FatBits::Fat32 && offset >= g_.root_offset &&
                         offset < g_.root_offset + g_.root_bytes;
    const bool in_data = offset >= g_.data_offset && offset < g_.ClusterOffset(g_.clusters + 2);
    return in_root || in_data;
  }

  bool EntryInUse(Bytes entry) const override {
    // In a FAT directory a first byte of 00h marks an entry never used, and E5h one that was
    // deleted.
    const unsigned first = Byte(entry, 0);
    return first != 0x00 && first != 0xE5;
  }

  // vfat under its utf8 option folds ASCII letters alone in a long name ("été" is not
  // "ÉTÉ"); msdos's 8.3 names are ASCII's upper case.
  bool SameName(std::string_view a, std::string_view b) const override {
    return EqualsIgnoringCase(a, b);
  }

  std::uint32_t RootCluster() const override {
    return g_.bits == FatBits::Fat32 ? g_.root_cluster : 0;
  }

 private:
  // Each chain is followed once; a folder met again (listed, then entered) is the same.
  Checked<std::vector<std::uint32_t>> Chain(std::uint32_t start, const std::string& what) {
    if (const auto known = chains_.find(start); known != chains_.end()) return known->second;
    Checked<std::vector<std::uint32_t>> chain = fat::FollowChain(fat_, start, owner_, what);
    // Only a whole chain is remembered. After a failure the next request for the same start walks
    // again.
    if (chain.ok()) chains_.emplace(start, chain.value());
    return chain;
  }

  FatGeometry g_;
  FatTable fat_;
  std::vector<std::byte> boot_;
  mutable std::optional<std::uint32_t> identity_;
  std::vector<bool> owner_;
  std::map<std::uint32_t, std::vector<std::uint32_t>> chains_;
};

}  // namespace

Checked<std::unique_ptr<Format>> OpenFat(dos::BlockDevice& device, Bytes boot, DirtyMarks marks) {
  Checked<FatGeometry> geometry = fat::ParseFatBoot(boot, device.Size());
  KOVALIN_TRY(geometry);
  const FatGeometry& g = geometry.value();
  // Read again at the volume's own sector size, which is known only once the geometry is parsed.
  // Identity covers these bytes, not the caller's span.
  std::vector<std::byte> sector0(g.sector_bytes);
  if (!device.Read(0, sector0))
    return Refusal{Refused::Io, "the boot sector cannot be read: " + device.Error()};
  std::vector<std::byte> first(g.fat_bytes);
  if (!device.Read(g.fat_offset, first))
    return Refusal{Refused::Io, "the FAT cannot be read: " + device.Error()};
  for (std::uint32_t copy = 1; copy < g.fat_count; ++copy) {
    std::vector<std::byte> other(g.fat_bytes);
    if (!device.Read(g.fat_offset + copy * g.fat_bytes, other)) {
      return Refusal{Refused::Io, "the FAT cannot be read: " + device.Error()};
    }
    // No copy is preferred over another: a single differing byte refuses the volume, and the
    // message gives its position counted from 0 within the FAT.
    if (other != first) {
      const auto differ = std::mismatch(first.begin(), first.end(), other.begin());
      return Bad("the FAT copies differ (first at byte " +
                 std::to_string(differ.first - first.begin()) + ")");
    }
  }
  FatTable fat(g.bits, g.clusters, std::move(first));
  // Either mark is enough to refuse: the flag in the boot sector or the one kept in the FAT. The
  // FAT's can be asked only now that the table is built.
  if (marks == DirtyMarks::Refuse && (g.dirty_flag || !fat.CleanShutdown())) {
    return Refusal{Refused::Dirty, "the volume is marked as not cleanly unmounted"};
  }
  return std::unique_ptr<Format>(
      std::make_unique<FatFormat>(g, std::move(fat), std::move(sector0)));
}

}  // namespace kovalin::image
