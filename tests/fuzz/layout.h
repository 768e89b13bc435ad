#pragma once
// Where a FAT or exFAT volume keeps its directories, which clusters it leaves free and
// which entries each directory holds, read from the bytes by rules of its own, so that
// the image target can tell what the engine may write (directory sectors, clusters that
// no chain or run uses and the map calls free, the slack after the last cluster) and
// that every entry is still there afterwards. On FAT every entry counts that is neither
// deleted nor 0x00, after a 0x00 too (as the kernel's driver and fsck.fat read on); on
// exFAT every entry in use up to the first 0x00. A chain that leaves the volume ends.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kovalin::fuzz {

struct Layout {
  std::uint64_t sector_bytes = 512;
  std::uint64_t cluster_bytes = 0;
  std::uint64_t heap = 0;  // the first cluster's first byte
  std::uint32_t clusters = 0;
  std::vector<bool> free;                     // by cluster number, as the FAT or bitmap says
  std::set<std::uint32_t> used;               // clusters a chain or run takes
  std::set<std::uint64_t> directory_sectors;  // byte offsets
  // The entries of each directory (32 bytes each), by the directory's first byte.
  std::map<std::uint64_t, std::multiset<std::string>> entries;

  std::uint64_t SlackStart() const { return heap + clusters * cluster_bytes; }
  // Whether the engine may write the sector at `offset`.
  bool Writable(std::uint64_t offset) const {
    if (directory_sectors.contains(offset) || offset >= SlackStart()) return true;
    if (offset < heap) return false;
    const std::uint64_t cluster = (offset - heap) / cluster_bytes + 2;
    return cluster < free.size() && free[cluster] &&
           !used.contains(static_cast<std::uint32_t>(cluster));
  }
};

namespace layout_detail {

class Reader {
 public:
  explicit Reader(const std::vector<std::byte>& image) : image_(image) {}
  std::uint64_t Le(std::uint64_t at, int bytes) const {
    if (at + static_cast<std::uint64_t>(bytes) > image_.size()) return 0;
    std::uint64_t value = 0;
    for (int k = bytes - 1; k >= 0; --k)
      value = value << 8 | std::to_integer<unsigned>(image_[at + static_cast<std::uint64_t>(k)]);
    return value;
  }
  std::vector<std::byte> Slice(std::uint64_t at, std::uint64_t bytes) const {
    if (at > image_.size()) return {};
    const std::uint64_t n = std::min<std::uint64_t>(bytes, image_.size() - at);
    return {image_.begin() + static_cast<std::ptrdiff_t>(at),
            image_.begin() + static_cast<std::ptrdiff_t>(at + n)};
  }
  std::size_t size() const { return image_.size(); }

 private:
  const std::vector<std::byte>& image_;
};

inline unsigned At(const std::vector<std::byte>& b, std::size_t k) {
  return k < b.size() ? std::to_integer<unsigned>(b[k]) : 0;
}
inline std::uint64_t Le(const std::vector<std::byte>& b, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int k = bytes - 1; k >= 0; --k) value = value << 8 | At(b, at + static_cast<std::size_t>(k));
  return value;
}

// A chain's clusters by `next`, ending at the first number outside the heap or one
// seen before.
template <typename Next>
std::vector<std::uint32_t> Chain(std::uint32_t first, std::uint32_t clusters, Next next) {
  std::vector<std::uint32_t> chain;
  std::set<std::uint32_t> seen;
  for (std::uint32_t c = first; c >= 2 && c < clusters + 2 && seen.insert(c).second; c = next(c))
    chain.push_back(c);
  return chain;
}

inline void AddClusters(Layout& layout, const std::vector<std::uint32_t>& chain) {
  layout.used.insert(chain.begin(), chain.end());
  for (const std::uint32_t c : chain) {
    const std::uint64_t first = layout.heap + (c - 2) * layout.cluster_bytes;
    for (std::uint64_t s = 0; s < layout.cluster_bytes; s += layout.sector_bytes)
      layout.directory_sectors.insert(first + s);
  }
}

inline std::vector<std::byte> ClusterBytes(const Reader& r, const Layout& layout,
                                           const std::vector<std::uint32_t>& chain) {
  std::vector<std::byte> bytes;
  for (const std::uint32_t c : chain) {
    const std::vector<std::byte> part =
        r.Slice(layout.heap + (c - 2) * layout.cluster_bytes, layout.cluster_bytes);
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  return bytes;
}

// A directory still to read: where it begins and its bytes.
struct Pending {
  std::uint64_t at = 0;
  std::vector<std::byte> bytes;
};

inline std::string EntryAt(const std::vector<std::byte>& bytes, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(bytes.data()) + at, 32);
}

inline std::uint64_t FirstByte(const Layout& layout, const std::vector<std::uint32_t>& chain) {
  return chain.empty() ? 0 : layout.heap + (chain.front() - 2) * layout.cluster_bytes;
}

inline bool PowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

inline std::optional<Layout> ReadFat(const Reader& r) {
  Layout layout;
  layout.sector_bytes = r.Le(11, 2);
  const std::uint64_t per_cluster = r.Le(13, 1);
  const std::uint64_t reserved = r.Le(14, 2);
  const std::uint64_t fats = r.Le(16, 1);
  const std::uint64_t root_entries = r.Le(17, 2);
  const std::uint64_t total = r.Le(19, 2) != 0 ? r.Le(19, 2) : r.Le(32, 4);
  const bool fat32 = r.Le(22, 2) == 0;
  const std::uint64_t fat_sectors = fat32 ? r.Le(36, 4) : r.Le(22, 2);
  if (layout.sector_bytes < 512 || layout.sector_bytes > 4096 || !PowerOfTwo(layout.sector_bytes) ||
      !PowerOfTwo(per_cluster) || reserved == 0 || fats == 0 || fat_sectors == 0)
    return std::nullopt;
  const std::uint64_t s = layout.sector_bytes;
  const std::uint64_t root_sectors = (root_entries * 32 + s - 1) / s;
  const std::uint64_t data = reserved + fats * fat_sectors + root_sectors;
  if (total <= data) return std::nullopt;
  layout.cluster_bytes = per_cluster * s;
  layout.heap = data * s;
  layout.clusters =
      static_cast<std::uint32_t>(std::min<std::uint64_t>((total - data) / per_cluster, 0x0FFFFFF0));
  const int bits = fat32 ? 32 : layout.clusters < 4085 ? 12 : 16;
  const std::uint64_t fat = reserved * s;
  const auto entry = [&](std::uint32_t c) -> std::uint32_t {
    if (bits == 12) {
      const std::uint64_t v = r.Le(fat + c + c / 2, 2);
      return static_cast<std::uint32_t>((c & 1) != 0 ? v >> 4 : v & 0xFFF);
    }
    if (bits == 16) return static_cast<std::uint32_t>(r.Le(fat + c * 2ull, 2));
    return static_cast<std::uint32_t>(r.Le(fat + c * 4ull, 4) & 0x0FFFFFFF);
  };
  layout.free.assign(layout.clusters + 2, false);
  for (std::uint32_t c = 2; c < layout.clusters + 2; ++c) layout.free[c] = entry(c) == 0;

  std::vector<Pending> pending;
  std::set<std::uint32_t> entered;
  if (fat32) {
    const std::vector<std::uint32_t> root =
        Chain(static_cast<std::uint32_t>(r.Le(44, 4)), layout.clusters, entry);
    AddClusters(layout, root);
    pending.push_back({FirstByte(layout, root), ClusterBytes(r, layout, root)});
  } else {
    const std::uint64_t root = (reserved + fats * fat_sectors) * s;
    for (std::uint64_t k = 0; k < root_sectors; ++k) layout.directory_sectors.insert(root + k * s);
    pending.push_back({root, r.Slice(root, root_sectors * s)});
  }
  while (!pending.empty()) {
    const Pending directory = std::move(pending.back());
    pending.pop_back();
    const std::vector<std::byte>& bytes = directory.bytes;
    std::multiset<std::string>& held = layout.entries[directory.at];
    for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32) {
      const unsigned first = At(bytes, at);
      const unsigned attributes = At(bytes, at + 11);
      if (first == 0 || first == 0xE5) continue;
      held.insert(EntryAt(bytes, at));
      if (first == '.' || attributes == 0x0F || (attributes & 0x08) != 0) continue;
      const std::uint32_t start = static_cast<std::uint32_t>(
          (fat32 ? Le(bytes, at + 20, 2) << 16 : 0) | Le(bytes, at + 26, 2));
      const std::vector<std::uint32_t> chain = Chain(start, layout.clusters, entry);
      if ((attributes & 0x10) == 0) {
        layout.used.insert(chain.begin(), chain.end());
        continue;
      }
      if (!entered.insert(start).second) continue;
      AddClusters(layout, chain);
      pending.push_back({FirstByte(layout, chain), ClusterBytes(r, layout, chain)});
    }
  }
  return layout;
}

inline std::optional<Layout> ReadExfat(const Reader& r) {
  Layout layout;
  const std::uint64_t sector_shift = r.Le(108, 1);
  const std::uint64_t cluster_shift = r.Le(109, 1);
  if (sector_shift < 9 || sector_shift > 12 || cluster_shift > 25 - sector_shift)
    return std::nullopt;
  layout.sector_bytes = 1ull << sector_shift;
  layout.cluster_bytes = layout.sector_bytes << cluster_shift;
  const std::uint64_t fat = r.Le(80, 4) * layout.sector_bytes;
  layout.heap = r.Le(88, 4) * layout.sector_bytes;
  layout.clusters = static_cast<std::uint32_t>(std::min<std::uint64_t>(r.Le(92, 4), 0x0FFFFFF0));
  if (layout.heap == 0) return std::nullopt;
  const auto entry = [&](std::uint32_t c) {
    return static_cast<std::uint32_t>(r.Le(fat + c * 4ull, 4));
  };
  const auto run = [&](std::uint32_t first, std::uint64_t bytes, bool contiguous) {
    if (!contiguous) return Chain(first, layout.clusters, entry);
    std::vector<std::uint32_t> clusters;
    const std::uint64_t count = (bytes + layout.cluster_bytes - 1) / layout.cluster_bytes;
    for (std::uint64_t k = 0; k < count && first + k < layout.clusters + 2ull; ++k)
      clusters.push_back(static_cast<std::uint32_t>(first + k));
    return clusters;
  };

  // Every cluster counts as used until a bitmap says otherwise.
  layout.free.assign(layout.clusters + 2, false);
  bool bitmap_read = false;
  std::vector<Pending> pending;
  std::set<std::uint32_t> entered;
  const std::vector<std::uint32_t> root =
      Chain(static_cast<std::uint32_t>(r.Le(96, 4)), layout.clusters, entry);
  AddClusters(layout, root);
  pending.push_back({FirstByte(layout, root), ClusterBytes(r, layout, root)});
  bool in_root = true;
  while (!pending.empty()) {
    const Pending directory = std::move(pending.back());
    pending.pop_back();
    const std::vector<std::byte>& bytes = directory.bytes;
    std::multiset<std::string>& held = layout.entries[directory.at];
    for (std::size_t at = 0; at + 32 <= bytes.size() && At(bytes, at) != 0; at += 32) {
      const unsigned type = At(bytes, at);
      if ((type & 0x80) == 0) continue;
      held.insert(EntryAt(bytes, at));
      // The bitmap and the up-case table take their clusters too.
      if ((type == 0x81 || type == 0x82) && in_root) {
        const std::vector<std::uint32_t> clusters =
            run(static_cast<std::uint32_t>(Le(bytes, at + 20, 4)), Le(bytes, at + 24, 8), true);
        layout.used.insert(clusters.begin(), clusters.end());
        if (type == 0x81 && !bitmap_read) {
          const std::vector<std::byte> bitmap = ClusterBytes(r, layout, clusters);
          for (std::uint32_t c = 2; c < layout.clusters + 2; ++c)
            layout.free[c] =
                (c - 2) / 8 < bitmap.size() && (At(bitmap, (c - 2) / 8) >> ((c - 2) % 8) & 1) == 0;
          bitmap_read = true;
        }
      }
      if (type != 0x85 || at + 64 > bytes.size() || At(bytes, at + 32) != 0xC0) continue;
      const std::size_t stream = at + 32;
      const std::uint32_t start = static_cast<std::uint32_t>(Le(bytes, stream + 20, 4));
      const std::vector<std::uint32_t> clusters =
          run(start, Le(bytes, stream + 24, 8), (At(bytes, stream + 1) & 2) != 0);
      if ((Le(bytes, at + 4, 2) & 0x10) == 0) {
        layout.used.insert(clusters.begin(), clusters.end());
        continue;
      }
      if (!entered.insert(start).second) continue;
      AddClusters(layout, clusters);
      pending.push_back({FirstByte(layout, clusters), ClusterBytes(r, layout, clusters)});
    }
    in_root = false;
  }
  return layout;
}

}  // namespace layout_detail

// The layout of the volume that starts at the image's first byte, or nothing where the
// first sector holds no boot sector these rules read.
inline std::optional<Layout> ReadLayout(const std::vector<std::byte>& image) {
  const layout_detail::Reader r(image);
  if (image.size() < 512 || r.Le(510, 2) != 0xAA55) return std::nullopt;
  const std::vector<std::byte> name = r.Slice(3, 8);
  const char* exfat = "EXFAT   ";
  bool is_exfat = true;
  for (std::size_t k = 0; k < 8; ++k)
    is_exfat = is_exfat && std::to_integer<char>(name[k]) == exfat[k];
  if (is_exfat) return layout_detail::ReadExfat(r);
  return layout_detail::ReadFat(r);
}

}  // namespace kovalin::fuzz
