// The image engine over a FAT12, FAT16, FAT32 or exFAT volume in memory: it reads the
// volume, plans a new order and writes it, or refuses. What it writes must be the
// order it planned and nothing else: the volume is accepted again and lists the new
// order, every directory holds the names it held, a second run writes nothing, no byte
// outside the directories, the free clusters and the slack changes, and no journal is
// left behind. A volume it refuses to list it refuses to order.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "image/memory_device.h"
#include "image/order_image.h"
#include "tests/fuzz/buffer_device.h"
#include "tests/fuzz/layout.h"
#include "tests/fuzz/require.h"
#include "tests/fuzz/sparse_image.h"

namespace {

using kovalin::fuzz::Require;
namespace img = kovalin::image;
using Image = std::vector<std::byte>;
using kovalin::fuzz::BufferDevice;

// The orders a run may be asked for: by name, by name reversed, the order it has
// turned round, the first entry moved last, or the order as it stands.
enum class Order { Name, NameReversed, Turned, FirstLast, Kept };

img::Orderer OrdererFor(Order order) {
  return [order](const std::string&, const std::vector<img::OrderEntry>& entries)
             -> img::Checked<std::vector<std::size_t>> {
    std::vector<std::size_t> positions(entries.size());
    std::iota(positions.begin(), positions.end(), 0);
    const auto by_name = [&](std::size_t a, std::size_t b) {
      return entries[a].name < entries[b].name;
    };
    switch (order) {
      case Order::Name: std::stable_sort(positions.begin(), positions.end(), by_name); break;
      case Order::NameReversed:
        std::stable_sort(positions.rbegin(), positions.rend(), by_name);
        break;
      case Order::Turned: std::reverse(positions.begin(), positions.end()); break;
      case Order::FirstLast:
        if (!positions.empty())
          std::rotate(positions.begin(), positions.begin() + 1, positions.end());
        break;
      case Order::Kept: break;
    }
    return positions;
  };
}

using Listing = std::map<std::string, std::vector<std::string>>;  // path -> names in order

Listing ListingOf(const img::ImageReport& report) {
  Listing listing;
  for (const img::ListedDirectory& directory : report.directories) {
    std::vector<std::string>& names = listing[directory.path];
    for (const img::ListedEntry& entry : directory.entries)
      names.push_back((entry.kind == kovalin::ItemKind::Folder ? "/" : "") + entry.name);
  }
  return listing;
}

Listing Sorted(Listing listing) {
  for (auto& [path, names] : listing) std::sort(names.begin(), names.end());
  return listing;
}

bool Everywhere(const std::string&) { return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the order and whether the run walks the folders.
  const Order order = static_cast<Order>(data[0] & 3);
  img::ImageRequest request;
  request.recursive = (data[0] & 4) != 0;
  // The volume as it was, as the run leaves it, and as a second run leaves it.
  static Image image;
  static Image after;
  static Image again;
  kovalin::fuzz::SparseImageInto(data + 1, size - 1, image);
  if (image.size() < 512) return 0;
  const img::Orderer orderer = OrdererFor(order);
  img::ImageRequest look = request;
  look.action = img::ImageAction::Look;

  // What the volume holds, as a listing sees it (its writes kept in memory).
  BufferDevice base(image);
  img::OverlayDevice overlay(base);
  const img::Checked<img::ImageReport> before = img::OrderImage(overlay, look, orderer, Everywhere);

  after = image;
  BufferDevice device(after);
  const img::Checked<img::ImageReport> run = img::OrderImage(device, request, orderer, Everywhere);
  if (!before.ok()) {
    Require(!run.ok(), "a volume refused for a listing is refused for a run");
    return 0;
  }
  const bool replayed = before.value().completed_interrupted;
  if (!run.ok()) {
    Require(replayed || device.written().empty(), "a refused run writes nothing");
    return 0;
  }
  Require(Sorted(ListingOf(run.value())) == Sorted(ListingOf(before.value())),
          "every directory holds the names it held");

  // Only directories, free clusters and the slack are written, and every entry of every
  // directory is still there, as a reader of its own finds them.
  if (const std::optional<kovalin::fuzz::Layout> layout = kovalin::fuzz::ReadLayout(image);
      layout && !replayed) {
    for (const std::uint64_t block : device.written()) {
      const std::uint64_t sector = block / layout->sector_bytes * layout->sector_bytes;
      if (!layout->Writable(sector))
        std::fprintf(stderr, "written: the sector at byte %llu\n",
                     static_cast<unsigned long long>(sector));
      Require(layout->Writable(sector),
              "no byte outside the directories, the free clusters and the slack is written");
    }
    const std::optional<kovalin::fuzz::Layout> ordered = kovalin::fuzz::ReadLayout(after);
    Require(ordered && ordered->entries == layout->entries,
            "every entry a directory held is still there");
  }

  // The volume as the run left it is accepted again, lists the new order, holds no
  // journal, and a second run writes nothing.
  BufferDevice ordered(after);
  img::OverlayDevice ordered_overlay(ordered);
  const img::Checked<img::ImageReport> listed =
      img::OrderImage(ordered_overlay, look, orderer, Everywhere);
  Require(listed.ok(), "the ordered volume is accepted again");
  Require(!listed.value().completed_interrupted, "no journal is left to complete");
  Require(ListingOf(listed.value()) == ListingOf(run.value()),
          "the volume lists the order written");
  // Asked again for the same order (or, where that order turns the names round once
  // more, for the one they now stand in).
  const bool idempotent = order == Order::Name || order == Order::NameReversed;
  again = after;
  BufferDevice second(again);
  const img::Checked<img::ImageReport> rerun =
      img::OrderImage(second, request, idempotent ? orderer : OrdererFor(Order::Kept), Everywhere);
  Require(rerun.ok(), "a second run is not refused");
  Require(rerun.value().sectors_changed == 0 && second.written().empty(),
          "a second run writes nothing");
  return 0;
}
