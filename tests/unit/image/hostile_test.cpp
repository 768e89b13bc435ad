// Hostile volumes, each refused before a byte is written: volumes made at test time
// with mkfs.fat, mtools and mkfs.exfat, then given one fault each, whose accounts
// disagree (a cluster in two chains, one the allocation bitmap calls free, an entry
// in use after an end mark, a folder that leads back up, a chain broken in a folder
// the run does not order, partitions that overlap). Every row is run on FAT12, FAT16
// and FAT32 or on exFAT, and must be refused as a bad volume with the fault named and
// the volume byte for byte as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "fat/fat.h"
#include "fat/exfat.h"
#include "image/bytes.h"
#include "image/memory_device.h"
#include "image/order_image.h"
#include "scratch.h"

namespace kovalin::image {
namespace {

using fat::EntrySetChecksum;
using fat::ExfatGeometry;
using fat::FindBitmap;
using fat::ParseExfatBoot;

using Buffer = std::vector<std::byte>;

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs the shell line in the scratch folder; the image it makes is "v.img".
Buffer Made(const std::string& line) {
  const testing::ScratchFolder scratch;
  const std::string script = "cd '" + scratch.path().string() +
                             "' && export MTOOLS_SKIP_CHECK=1 && (" + line + ") >/dev/null 2>&1";
  if (std::system(script.c_str()) != 0) return {};
  const std::string bytes = testing::ReadFile(scratch.path() / "v.img");
  Buffer out(bytes.size());
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

// A FAT volume of `bits` with two small files, a file of three clusters in a folder,
// and a folder in that folder.
Buffer FatVolume(int bits) {
  const std::string size = bits == 32 ? "40000" : bits == 16 ? "20000" : "2000";
  return Made("mkfs.fat -C -F " + std::to_string(bits) + " -s 1 v.img " + size +
              " && printf b >b.txt && printf a >a.txt && head -c 1500 /dev/zero >big.bin"
              " && mcopy -i v.img b.txt a.txt :: && mmd -i v.img ::/DIR ::/DIR/SUB"
              " && mcopy -i v.img big.bin ::/DIR");
}

struct Fat {
  fat::FatGeometry g;
  explicit Fat(const Buffer& image)
      : g(fat::ParseFatBoot(Bytes(image).first(512), image.size()).value()) {}
  std::uint64_t RootOffset() const {
    return g.bits == fat::FatBits::Fat32 ? g.ClusterOffset(g.root_cluster) : g.root_offset;
  }
  // The offset of the short entry named `name11` in the directory at `dir`.
  std::uint64_t Entry(const Buffer& image, std::uint64_t dir, const char* name11) const {
    for (std::uint64_t at = dir; at < dir + g.cluster_bytes * 16; at += 32) {
      if (std::memcmp(image.data() + at, name11, 11) == 0) return at;
    }
    ADD_FAILURE() << "no entry " << name11;
    return dir;
  }
  std::uint32_t Start(const Buffer& image, std::uint64_t entry) const {
    return static_cast<std::uint32_t>(Le16(image, entry + 26) | Le16(image, entry + 20) << 16);
  }
  void SetStart(Buffer& image, std::uint64_t entry, std::uint32_t cluster) const {
    Put16(image, entry + 26, static_cast<std::uint16_t>(cluster));
    Put16(image, entry + 20, static_cast<std::uint16_t>(cluster >> 16));
  }
  // Sets the FAT entry of `cluster` in every copy.
  void SetFat(Buffer& image, std::uint32_t cluster, std::uint32_t value) const {
    for (std::uint32_t copy = 0; copy < g.fat_count; ++copy) {
      const std::uint64_t fat = g.fat_offset + copy * g.fat_bytes;
      switch (g.bits) {
        case fat::FatBits::Fat12: {
          const std::uint64_t at = fat + cluster + cluster / 2;
          const std::uint16_t pair = Le16(image, at);
          Put16(image, at,
                static_cast<std::uint16_t>((cluster & 1) != 0 ? (pair & 0x000F) | value << 4
                                                              : (pair & 0xF000) | value));
          break;
        }
        case fat::FatBits::Fat16:
          Put16(image, fat + 2 * cluster, static_cast<std::uint16_t>(value));
          break;
        case fat::FatBits::Fat32: Put32(image, fat + 4 * cluster, value); break;
      }
    }
  }
  std::uint64_t Dir(const Buffer& image) const {
    return g.ClusterOffset(Start(image, Entry(image, RootOffset(), "DIR        ")));
  }
};

// An exFAT volume made by mkfs.exfat, with the entry sets this test writes into its root.
struct Exfat {
  Buffer image;
  ExfatGeometry g;
  std::uint64_t bitmap = 0;  // where the allocation bitmap lies
  Exfat()
      : image(Made("truncate -s 8M v.img && mkfs.exfat v.img")),
        g(ParseExfatBoot(Bytes(image).first(12 * 512), image.size()).value()) {
    const Bytes root = Bytes(image).subspan(g.ClusterOffset(g.root_cluster), g.cluster_bytes);
    bitmap = g.ClusterOffset(FindBitmap(root, "the root").value().first_cluster);
  }
  std::uint64_t Root() const { return g.ClusterOffset(g.root_cluster); }
  // The first never-used entry of the root, from `from` on.
  std::uint64_t FreeEntry(std::uint64_t from = 0) const {
    for (std::uint64_t at = Root() + from; at < Root() + g.cluster_bytes; at += 32) {
      if (Byte(image, at) == 0) return at;
    }
    ADD_FAILURE() << "the root is full";
    return Root();
  }
  void SetBit(std::uint32_t cluster, bool used) {
    const std::uint64_t at = bitmap + (cluster - 2) / 8;
    const auto bit = std::byte(1u << ((cluster - 2) % 8));
    image[at] = used ? image[at] | bit : image[at] & ~bit;
  }
  // A file's (or folder's) entry set at `at`: one contiguous run from `cluster`.
  void Put(std::uint64_t at, const std::string& name, std::uint32_t cluster, std::uint64_t size,
           bool folder = false) {
    const MutableBytes set = MutableBytes(image).subspan(at, 3 * 32);
    std::fill(set.begin(), set.end(), std::byte{0});
    set[0] = std::byte{0x85};
    set[1] = std::byte{2};
    Put16(set, 4, folder ? 0x10 : 0x20);
    set[32] = std::byte{0xC0};
    set[33] = std::byte{0x03};  // allocation possible, no FAT chain
    set[35] = std::byte(name.size());
    Put64(set, 32 + 8, size);
    Put32(set, 32 + 20, cluster);
    Put64(set, 32 + 24, size);
    set[64] = std::byte{0xC1};
    for (std::size_t k = 0; k < name.size(); ++k) Put16(set, 64 + 2 + 2 * k, name[k]);
    Put16(set, 2, EntrySetChecksum(set));
    if (cluster != 0) SetBit(cluster, true);
  }
  std::uint32_t LastCluster() const { return g.clusters + 1; }
};

// An MBR over `image`: partition 1 from sector 2048 for `sectors1`, partition 2 from
// `start2` for `sectors2`.
Buffer Partitioned(const Buffer& volume, std::uint32_t sectors1, std::uint32_t start2,
                   std::uint32_t sectors2) {
  Buffer disk(4 << 20, std::byte{0});
  std::memcpy(disk.data() + 2048 * 512, volume.data(), volume.size());
  const auto entry = [&](std::size_t k, std::uint32_t start, std::uint32_t sectors) {
    disk[446 + 16 * k + 4] = std::byte{0x0C};
    Put32(disk, 446 + 16 * k + 8, start);
    Put32(disk, 446 + 16 * k + 12, sectors);
  };
  entry(0, 2048, sectors1);
  entry(1, start2, sectors2);
  disk[510] = std::byte{0x55};
  disk[511] = std::byte{0xAA};
  return disk;
}

// Orders every directory by name, reversed, so that every run would write.
Checked<std::vector<std::size_t>> Reversed(const std::string&,
                                           const std::vector<OrderEntry>& entries) {
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return entries[a].name > entries[b].name; });
  return order;
}

void ExpectRefused(const std::string& what, const Buffer& image, const std::string& words,
                   bool recursive = false) {
  ASSERT_FALSE(image.empty()) << what << ": the volume could not be made";
  MemoryDevice device(image);
  ImageRequest request;
  request.recursive = recursive;
  const Checked<ImageReport> report =
      OrderImage(device, request, Reversed, [](const std::string&) { return true; });
  ASSERT_FALSE(report.ok()) << what << ": ordered";
  EXPECT_EQ(report.error().kind, Refused::BadVolume) << what << ": " << report.error().line;
  EXPECT_NE(report.error().line.find(words), std::string::npos)
      << what << ": " << report.error().line;
  EXPECT_TRUE(device.bytes() == image) << what << ": the volume changed";
}

TEST(HostileVolumes, FatAccountsThatDisagreeAreRefused) {
  if (!Have("mkfs.fat") || !Have("mcopy")) GTEST_SKIP() << "needs mkfs.fat and mtools";
  struct Row {
    const char* what;
    const char* words;
    std::function<void(const Fat&, Buffer&)> fault;
  };
  const Row rows[] = {
      {"two files share a first cluster", "shares its first cluster",
       [](const Fat& f, Buffer& b) {
         const std::uint64_t root = f.RootOffset();
         f.SetStart(b, f.Entry(b, root, "B       TXT"),
                    f.Start(b, f.Entry(b, root, "A       TXT")));
       }},
      {"an entry in use after the end mark", "after its end mark",
       [](const Fat& f, Buffer& b) {
         b[f.Entry(b, f.RootOffset(), "B       TXT")] = std::byte{0};
       }},
      {"a folder that leads back to the one holding it",
       "is its own directory or one that holds it",
       [](const Fat& f, Buffer& b) {
         const std::uint64_t dir = f.Dir(b);
         f.SetStart(b, f.Entry(b, dir, "SUB        "),
                    f.Start(b, f.Entry(b, f.RootOffset(), "DIR        ")));
       }},
      {"a broken chain in a folder the run does not order", "free cluster without an end of chain",
       [](const Fat& f, Buffer& b) {
         const std::uint32_t start = f.Start(b, f.Entry(b, f.Dir(b), "BIG     BIN"));
         f.SetFat(b, start + 1, 0);  // mtools writes a new file's clusters in a row
       }},
      {"a file sharing a folder's cluster, in a folder the run does not order",
       "shares its first cluster",
       [](const Fat& f, Buffer& b) {
         const std::uint64_t dir = f.Dir(b);
         f.SetStart(b, f.Entry(b, dir, "BIG     BIN"), f.Start(b, f.Entry(b, dir, "SUB        ")));
       }},
  };
  for (const int bits : {12, 16, 32}) {
    const Buffer made = FatVolume(bits);
    ASSERT_FALSE(made.empty()) << "FAT" << bits;
    const Fat f(made);
    // As made, the volume is ordered.
    MemoryDevice sound(made);
    EXPECT_TRUE(OrderImage(sound, {}, Reversed, [](const std::string&) { return true; }).ok())
        << "FAT" << bits;
    for (const Row& row : rows) {
      Buffer image = made;
      row.fault(f, image);
      ExpectRefused("FAT" + std::to_string(bits) + ", " + row.what, image, row.words);
    }
  }
}

TEST(HostileVolumes, ExfatAccountsThatDisagreeAreRefused) {
  if (!Have("mkfs.exfat")) GTEST_SKIP() << "needs mkfs.exfat";
  struct Row {
    const char* what;
    const char* words;
    std::function<void(Exfat&)> fault;
  };
  const Row rows[] = {
      {"the bitmap calls the root's cluster free", "calls cluster",
       [](Exfat& x) { x.SetBit(x.g.root_cluster, false); }},
      {"the bitmap calls a file's cluster free", "calls cluster",
       [](Exfat& x) {
         x.Put(x.FreeEntry(), "file.txt", x.LastCluster(), 100);
         x.SetBit(x.LastCluster(), false);
       }},
      {"two files share a first cluster", "shares its first cluster",
       [](Exfat& x) {
         x.Put(x.FreeEntry(), "one.txt", x.LastCluster(), 100);
         x.Put(x.FreeEntry(), "two.txt", x.LastCluster(), 100);
       }},
      {"a file over the allocation bitmap", "cross",
       [](Exfat& x) {
         x.Put(x.FreeEntry(), "file.txt",
               static_cast<std::uint32_t>((x.bitmap - x.g.heap_offset) / x.g.cluster_bytes + 2),
               100);
       }},
      {"an entry set in use after the end mark", "after its end mark",
       [](Exfat& x) { x.Put(x.FreeEntry() + 64, "late.txt", x.LastCluster(), 100); }},
      {"a folder that leads back to the root", "is its own directory or one that holds it",
       [](Exfat& x) { x.Put(x.FreeEntry(), "Back", x.g.root_cluster, x.g.cluster_bytes, true); }},
  };
  {
    Exfat sound;
    sound.Put(sound.FreeEntry(), "b.txt", sound.LastCluster(), 100);
    sound.Put(sound.FreeEntry(), "a.txt", 0, 0);
    MemoryDevice device(sound.image);
    const Checked<ImageReport> report =
        OrderImage(device, {}, Reversed, [](const std::string&) { return true; });
    EXPECT_TRUE(report.ok()) << report.error().line;
  }
  for (const Row& row : rows) {
    Exfat volume;
    row.fault(volume);
    ExpectRefused(std::string("exFAT, ") + row.what, volume.image, row.words);
  }
}

TEST(HostileVolumes, OverlappingPartitionsAreRefused) {
  if (!Have("mkfs.fat")) GTEST_SKIP() << "needs mkfs.fat";
  // A FAT12 volume of 1 MB in a partition of 2 MB: its slack, where a full volume's
  // journal goes, is partition 2 of a table whose partitions overlap.
  const Buffer volume = Made(
      "mkfs.fat -C -F 12 v.img 1024 && printf a >a.txt && printf b >b.txt"
      " && mcopy -i v.img b.txt a.txt ::");
  ASSERT_FALSE(volume.empty());
  ExpectRefused("partitions overlapping", Partitioned(volume, 4096, 4096, 2048), "overlap");
  MemoryDevice apart(Partitioned(volume, 2048, 4096, 2048));
  EXPECT_TRUE(OrderImage(apart, {}, Reversed, [](const std::string&) { return true; }).ok());
}

}  // namespace
}  // namespace kovalin::image
