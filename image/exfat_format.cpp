// The exFAT side of the ordering.
#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "core/ascii_case.h"
#include "fat/exfat.h"
#include "fat/fat.h"
#include "image/format.h"
#include "image/names.h"

namespace kovalin::image {
namespace {

using fat::BitmapPlace;
using fat::ExfatGeometry;
using fat::FatBits;
using fat::FatTable;

class ExfatFormat final : public Format {
 public:
  ExfatFormat(ExfatGeometry geometry, FatTable fat, std::vector<std::byte> bitmap,
              std::uint32_t identity)
      : g_(geometry),
        fat_(std::move(fat)),
        bitmap_(std::move(bitmap)),
        identity_(identity),
        owner_(g_.clusters + 2, false) {}

  std::string Name() const override { return "exFAT"; }
  std::string Checker() const override { return "fsck.exfat"; }
  std::uint32_t SectorBytes() const override { return g_.sector_bytes; }
  std::uint32_t Identity() const override { return identity_; }

  Checked<std::vector<Extent>> RootExtents() override {
    const Checked<std::vector<std::uint32_t>> chain = Chain(g_.root_cluster, "the root directory");
    KOVALIN_TRY(chain);
    KOVALIN_TRY(MarkedUsed(chain.value(), "the root directory"));
    return ClusterExtents(g_, chain.value());
  }

  // The allocation bitmap's and the up-case table's clusters, taken before any file's:
  // no chain may cross them, and the bitmap must mark them used.
  Checked<bool> TakeRun(std::uint32_t start, std::uint64_t bytes, const std::string& what) {
    Record run;
    run.start = start;
    run.size = bytes;
    run.contiguous = true;
    const Checked<std::vector<std::uint32_t>> clusters = ClustersOf(run, what);
    KOVALIN_TRY(clusters);
    runs_.erase(start);  // a file that names its first cluster crosses it
    return true;
  }

  Checked<std::vector<Extent>> FolderExtents(const Record& folder,
                                             const std::string& what) override {
    const Checked<std::vector<std::uint32_t>> clusters = ClustersOf(folder, what);
    KOVALIN_TRY(clusters);
    if (clusters.value().empty()) return Bad(what + " has no cluster");
    return ClusterExtents(g_, clusters.value());
  }

  Checked<std::vector<Extent>> FileExtents(const Record& file, const std::string& what) override {
    const Checked<std::vector<std::uint32_t>> clusters = ClustersOf(file, what);
    KOVALIN_TRY(clusters);
    return ClusterExtents(g_, clusters.value());
  }

  Checked<std::vector<Record>> Parse(Bytes bytes, bool, const std::string& where) const override {
    return fat::ParseExfatDirectory(bytes, where, TextNames());
  }

  Checked<bool> CheckRecord(const Record& record, const std::string& what) override {
    const Checked<std::vector<std::uint32_t>> clusters = ClustersOf(record, what);
    KOVALIN_TRY(clusters);
    return true;
  }

  // Free in the bitmap and in no chain or run the walk followed (each of which the
  // bitmap marks used, so this only makes sure of it).
  std::vector<std::uint64_t> JournalRoom(std::size_t sectors) const override {
    const std::uint32_t per_cluster = g_.cluster_bytes / g_.sector_bytes;
    std::vector<std::uint64_t> room;
    for (std::uint32_t c = 2; c < g_.clusters + 2 && room.size() < sectors; ++c) {
      if (BitSet(c) || owner_[c]) continue;
      for (std::uint32_t k = 0; k < per_cluster && room.size() < sectors; ++k) {
        room.push_back(g_.ClusterOffset(c) + static_cast<std::uint64_t>(k) * g_.sector_bytes);
      }
    }
    if (room.size() < sectors) return {};
    return room;
  }

  // The last cluster is number clusters + 1, so this is the first byte behind the cluster heap.
  std::uint64_t SlackStart() const override { return g_.ClusterOffset(g_.clusters + 2); }

  bool MayHoldDirectory(std::uint64_t offset) const override {
    return offset % g_.sector_bytes == 0 && offset >= g_.heap_offset &&
           offset < g_.ClusterOffset(g_.clusters + 2);
  }

  bool EntryInUse(Bytes entry) const override { return (Byte(entry, 0) & 0x80) != 0; }

  std::uint32_t RootCluster() const override { return g_.root_cluster; }

  // The volume's own up-case table decides, unit for unit, as the driver's lookup does;
  // a name that is not UTF-8 is only itself. A volume without a table: ASCII letters.
  bool SameName(std::string_view a, std::string_view b) const override {
    if (a == b) return true;
    if (!upcase_) return EqualsIgnoringCase(a, b);
    const std::optional<std::u16string> x = Utf16OfUtf8(a);
    const std::optional<std::u16string> y = Utf16OfUtf8(b);
    return x && y && upcase_->Equal(*x, *y);
  }
  void UseUpcase(fat::UpcaseTable table) { upcase_ = std::move(table); }

 private:
  // The clusters of a file or folder: one run where it has no FAT chain, else its
  // chain, which must hold its size; each taken once.
  Checked<std::vector<std::uint32_t>> ClustersOf(const Record& record, const std::string& what) {
    const std::uint64_t needed = (record.size + g_.cluster_bytes - 1) / g_.cluster_bytes;
    if (record.start == 0) {
      if (needed != 0)
        return Bad(what + " has " + std::to_string(record.size) + " bytes but no cluster");
      return std::vector<std::uint32_t>{};
    }
    if (const auto known = runs_.find(record.start); known != runs_.end()) return known->second;
    std::vector<std::uint32_t> clusters;
    if (record.contiguous) {
      if (record.start < 2 || record.start + needed > g_.clusters + 2ull) {
        return Bad("the clusters of " + what + " lie outside the volume");
      }
      for (std::uint32_t c = record.start; c < record.start + needed; ++c) {
        if (owner_[c])
          return Bad("the clusters of " + what + " cross another's at cluster " +
                     std::to_string(c));
        owner_[c] = true;
        clusters.push_back(c);
      }
    } else {
      Checked<std::vector<std::uint32_t>> chain = Chain(record.start, what);
      KOVALIN_TRY(chain);
      if (chain.value().size() != needed) {
        return Bad("the size of " + what + " (" + std::to_string(record.size) +
                   " bytes) does not match its chain of " + std::to_string(chain.value().size()) +
                   " clusters");
      }
      clusters = chain.value();
    }
    KOVALIN_TRY(MarkedUsed(clusters, what));
    runs_.emplace(record.start, clusters);
    return clusters;
  }

  // Each chain is followed once; a directory met again (listed, then entered) is the same.
  Checked<std::vector<std::uint32_t>> Chain(std::uint32_t start, const std::string& what) {
    if (const auto known = chains_.find(start); known != chains_.end()) return known->second;
    Checked<std::vector<std::uint32_t>> chain = fat::FollowChain(fat_, start, owner_, what);
    if (chain.ok()) chains_.emplace(start, chain.value());
    return chain;
  }

  bool BitSet(std::uint32_t cluster) const {
    const std::size_t bit = cluster - 2;
    return (std::to_integer<unsigned>(bitmap_[bit / 8]) >> (bit % 8) & 1) != 0;
  }

  // The bitmap is what a driver allocates from, and where the journal finds its room:
  // a cluster in use that it calls free would be given away.
  Checked<bool> MarkedUsed(const std::vector<std::uint32_t>& clusters, const std::string& what) {
    for (const std::uint32_t c : clusters) {
      if (!BitSet(c)) {
        return Bad("the allocation bitmap calls cluster " + std::to_string(c) + " free, but " +
                   what + " uses it");
      }
    }
    return true;
  }

  ExfatGeometry g_;
  FatTable fat_;
  std::vector<std::byte> bitmap_;
  std::uint32_t identity_;
  std::vector<bool> owner_;
  std::optional<fat::UpcaseTable> upcase_;  // none where the volume has no table
  std::map<std::uint32_t, std::vector<std::uint32_t>> runs_;
  std::map<std::uint32_t, std::vector<std::uint32_t>> chains_;
};

// The first cluster and the length of the root's entry of `type` (the bitmap's 81h, the
// up-case table's 82h), if it has one.
std::optional<std::pair<std::uint32_t, std::uint64_t>> SystemRun(Bytes root, unsigned type) {
  for (std::size_t at = 0; at + kEntrySize <= root.size(); at += kEntrySize) {
    const unsigned here = Byte(root, at);
    if (here == 0) break;
    if (here == type) return std::pair{Le32(root, at + 20), Le64(root, at + 24)};
  }
  return std::nullopt;
}

}  // namespace

Checked<std::unique_ptr<Format>> OpenExfat(dos::BlockDevice& device, DirtyMarks marks) {
  std::vector<std::byte> first(512);
  if (!device.Read(0, first))
    return Refusal{Refused::Io, "the boot sector cannot be read: " + device.Error()};
  std::vector<std::byte> region(fat::ExfatBootRegionBytes(first));
  if (!device.Read(0, region))
    return Refusal{Refused::Io, "the boot region cannot be read: " + device.Error()};
  Checked<ExfatGeometry> geometry = fat::ParseExfatBoot(region, device.Size());
  KOVALIN_TRY(geometry);
  const ExfatGeometry& g = geometry.value();
  if (marks == DirtyMarks::Refuse && g.dirty)
    return Refusal{Refused::Dirty, "the volume is marked as not cleanly unmounted"};
  std::vector<std::byte> fat_bytes(g.fat_bytes);
  if (!device.Read(g.fat_offset, fat_bytes))
    return Refusal{Refused::Io, "the FAT cannot be read: " + device.Error()};
  FatTable fat(FatBits::Fat32, g.clusters, fat_bytes);
  // The bitmap's place is in the root directory's first cluster.
  std::vector<bool> owner(g.clusters + 2, false);
  std::vector<std::byte> root(g.cluster_bytes);
  if (!device.Read(g.ClusterOffset(g.root_cluster), root)) {
    return Refusal{Refused::Io, "the root directory cannot be read: " + device.Error()};
  }
  const Checked<BitmapPlace> place = fat::FindBitmap(root, "the root directory");
  KOVALIN_TRY(place);
  if (place.value().bytes < (g.clusters + 7) / 8 || place.value().first_cluster < 2 ||
      place.value().first_cluster >= g.clusters + 2 ||
      g.ClusterOffset(place.value().first_cluster) > g.volume_bytes ||
      place.value().bytes > g.volume_bytes - g.ClusterOffset(place.value().first_cluster)) {
    return Bad("the allocation bitmap does not fit the volume");
  }
  std::vector<std::byte> bitmap(place.value().bytes);
  if (!device.Read(g.ClusterOffset(place.value().first_cluster), bitmap)) {
    return Refusal{Refused::Io, "the allocation bitmap cannot be read: " + device.Error()};
  }
  std::vector<std::byte> sum(4);
  Put32(sum, 0, g.boot_checksum);
  const std::uint32_t identity = Crc32(bitmap, Crc32(fat_bytes, Crc32(sum)));
  auto format = std::make_unique<ExfatFormat>(g, std::move(fat), std::move(bitmap), identity);
  KOVALIN_TRY(
      format->TakeRun(place.value().first_cluster, place.value().bytes, "the allocation bitmap"));
  if (const auto upcase = SystemRun(root, 0x82)) {
    KOVALIN_TRY(format->TakeRun(upcase->first, upcase->second, "the up-case table"));
    // Read as the kernel's driver reads it, from its first cluster on. A whole table of
    // every unit takes 128 KiB; what lies beyond cannot change it.
    std::vector<std::byte> stored(std::min<std::uint64_t>(upcase->second, 2 * 0x10000));
    if (!device.Read(g.ClusterOffset(upcase->first), stored))
      return Refusal{Refused::Io, "the up-case table cannot be read: " + device.Error()};
    if (!stored.empty()) format->UseUpcase(fat::UpcaseTable::FromBytes(stored));
  }
  return std::unique_ptr<Format>(std::move(format));
}

}  // namespace kovalin::image
