// The partition tables over any first sectors: a volume found, whole or in a
// partition, lies inside the device, and so does every partition the tables give.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "image/partition.h"
#include "tests/fuzz/buffer_device.h"
#include "tests/fuzz/require.h"
#include "tests/fuzz/sparse_image.h"

namespace {

using kovalin::fuzz::Require;

// Subtracting after the size check keeps offset + bytes from wrapping. With a device of 1024, 512
// bytes and an offset of 2^64 - 256, the sum would come to 256 and pass; here the offset exceeds
// 512 and fails.
bool Inside(std::uint64_t offset, std::uint64_t bytes, std::uint64_t device) {
  return bytes <= device && offset <= device - bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::vector<std::byte> image;
  kovalin::fuzz::SparseImageInto(data, size, image);
  // An input under 4 bytes leaves the image empty, and first(512) below needs a whole sector.
  if (image.size() < 512) return 0;
  const kovalin::fat::Bytes bytes(image);

  if (const auto mbr = kovalin::fat::ParseMbr(bytes.first(512), image.size())) {
    Require(mbr->size() == 4, "an MBR has four primary slots");
    for (const kovalin::fat::PartitionEntry& entry : *mbr)
      Require(Inside(entry.offset, entry.bytes, image.size()), "an MBR partition lies on the disk");
  }
  // At exactly 1024 bytes the entries are an empty span. The result is dropped, so only a crash
  // inside the parser counts here.
  if (image.size() >= 1024) {
    const kovalin::fat::Bytes header = bytes.subspan(512, 512);
    const kovalin::fat::Bytes entries =
        bytes.subspan(1024, std::min<std::size_t>(image.size() - 1024, 16384));
    (void)kovalin::fat::ParseGpt(header, entries, 512);
  }
  kovalin::fuzz::BufferDevice device(image);
  for (int partition = 0; partition <= 4; ++partition) {
    const kovalin::image::Checked<kovalin::image::VolumePlace> place =
        kovalin::image::FindVolume(device, partition);
    // Refusing is a valid answer; only a place that is given must hold up.
    if (!place.ok()) continue;
    Require(Inside(place.value().offset, place.value().bytes, image.size()),
            "the volume found lies on the device");
    // For 0 any partition number in the answer passes.
    Require(partition == 0 || place.value().partition == partition,
            "the partition asked for is the one found");
  }
  return 0;
}
