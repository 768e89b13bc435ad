// What fat/ reads of whole volumes, held against readers of their own: FAT12, FAT16,
// FAT32 and a FAT32 of fewer than 65,525 clusters made with mkfs.fat and mtools and read
// back with fsck.fat's listing; an exFAT volume the kernel's driver filled
// (fixtures/exfat.img.gz, made by fixtures/make_exfat.sh) read back with
// tests/lib/exfat_order.py. Each with 8.3 names only and with long names.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fat/exfat.h"
#include "fat/fat.h"
#include "volume_image.h"

namespace kovalin::fat {
namespace {

using testing::Shell;

// The lines a command prints; nothing where it cannot be run.
std::vector<std::string> Lines(const std::string& command) {
  std::vector<std::string> lines;
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return lines;
  std::string line;
  for (int c; (c = std::fgetc(pipe.get())) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  return lines;
}

// The names fsck.fat lists in the folder `folder` ("" for the root), in on-disk order:
// "Checking file /SUB/Long name.txt (LONGNA~1.TXT)" gives "Long name.txt".
std::vector<std::string> FsckNames(const std::string& image, const std::string& folder) {
  const std::string prefix = "Checking file /" + (folder.empty() ? "" : folder + "/");
  std::vector<std::string> names;
  for (const std::string& line : Lines("fsck.fat -n -l " + image + " 2>/dev/null")) {
    if (!line.starts_with(prefix) || line.size() == prefix.size()) continue;
    std::string name = line.substr(prefix.size());
    if (const std::size_t paren = name.rfind(" ("); paren != std::string::npos) name.resize(paren);
    if (name.find('/') == std::string::npos) names.push_back(name);
  }
  return names;
}

// The names of files and folders among the records, in their order; a folder's with "/"
// after it when `mark_folders`.
std::vector<std::string> NamesOf(const std::vector<Record>& records, bool mark_folders) {
  std::vector<std::string> names;
  for (const Record& r : records) {
    if (r.kind == RecordKind::File) names.push_back(r.name);
    if (r.kind == RecordKind::Folder) names.push_back(r.name + (mark_folders ? "/" : ""));
  }
  return names;
}

// A FAT directory's records: the fixed root (`start` 0) or the chain from `start`.
std::vector<Record> FatRecords(const testing::VolumeImage& volume, const FatGeometry& g,
                               std::uint32_t start) {
  std::vector<std::byte> bytes;
  if (start == 0) {
    const Bytes root = volume.At(g.root_offset, g.root_bytes);
    bytes.assign(root.begin(), root.end());
  } else {
    const FatTable table(g.bits, g.clusters, [&] {
      const Bytes b = volume.At(g.fat_offset, g.fat_bytes);
      return std::vector<std::byte>(b.begin(), b.end());
    }());
    std::vector<bool> owner(g.clusters + 2, false);
    const Checked<std::vector<std::uint32_t>> chain = FollowChain(table, start, owner, "it");
    EXPECT_TRUE(chain.ok()) << chain.error().line;
    if (!chain.ok()) return {};
    for (const std::uint32_t c : chain.value()) {
      const Bytes cluster = volume.At(g.ClusterOffset(c), g.cluster_bytes);
      bytes.insert(bytes.end(), cluster.begin(), cluster.end());
    }
  }
  const DirectoryRole role =
      start == 0 || start == g.root_cluster ? DirectoryRole::Root : DirectoryRole::Sub;
  const Checked<std::vector<Record>> records =
      ParseFatDirectory(bytes, g.bits, role, "it", testing::TestNames());
  EXPECT_TRUE(records.ok()) << records.error().line;
  return records.ok() ? records.value() : std::vector<Record>{};
}

class Images : public testing::ScratchDirectoryTest {};

TEST_F(Images, FatWidthsAndNamesAsFsckReadsThem) {
  if (!Shell("command -v mkfs.fat && command -v mcopy && command -v fsck.fat"))
    GTEST_SKIP() << "needs mkfs.fat, fsck.fat and mtools";
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "Zebra song.mp3", "Another long name.mp3"})
    WriteFile(name, name);
  const std::string short_fill =
      "mcopy -i IMG B.TXT A.TXT ::/ && mmd -i IMG ::/SUB && mcopy -i IMG C.TXT ::/SUB/";
  const std::string long_fill =
      "mcopy -i IMG 'Zebra song.mp3' B.TXT ::/ && mmd -i IMG ::/SUB && "
      "mcopy -i IMG C.TXT 'Another long name.mp3' ::/SUB/";
  struct Row {
    const char* what;
    const char* bits;  // mkfs.fat -F; "small32" for the FAT32 of few clusters
    const char* size_kb;
    bool long_names;
    FatBits expected;
  };
  const Row rows[] = {
      {"FAT12", "12", "2048", false, FatBits::Fat12},
      {"FAT12, long names", "12", "2048", true, FatBits::Fat12},
      {"FAT16", "16", "20480", false, FatBits::Fat16},
      {"FAT16, long names", "16", "20480", true, FatBits::Fat16},
      {"FAT32", "32", "40960", false, FatBits::Fat32},
      {"FAT32, long names", "32", "40960", true, FatBits::Fat32},
      {"small FAT32", "small32", "", false, FatBits::Fat32},
      {"small FAT32, long names", "small32", "", true, FatBits::Fat32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string image = "volume.img";
    std::string fill = row.long_names ? long_fill : short_fill;
    if (std::string(row.bits) == "small32") {
      ASSERT_TRUE(testing::MakeSmallFat32(image, fill));
    } else {
      ASSERT_TRUE(testing::MakeFat(image, row.bits, row.size_kb, "-s 1"));
      for (std::size_t at; (at = fill.find("IMG")) != std::string::npos;)
        fill.replace(at, 3, image);
      ASSERT_TRUE(Shell(fill));
    }
    const testing::VolumeImage volume(image);
    const std::optional<FatGeometry> g = ReadFatGeometry(volume.Reader(), volume.Size());
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->bits, row.expected);
    // fsck.fat ends with "volume.img: 5 files, 6/40298 clusters".
    const std::vector<std::string> summary = Lines("fsck.fat -n " + image + " 2>/dev/null");
    ASSERT_FALSE(summary.empty());
    EXPECT_TRUE(summary.back().ends_with("/" + std::to_string(g->clusters) + " clusters"))
        << summary.back();

    const std::vector<Record> root =
        FatRecords(volume, *g, g->bits == FatBits::Fat32 ? g->root_cluster : 0);
    EXPECT_EQ(NamesOf(root, false), FsckNames(image, ""));
    const Record* sub = nullptr;
    for (const Record& r : root) sub = r.kind == RecordKind::Folder ? &r : sub;
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(NamesOf(FatRecords(volume, *g, sub->start), false), FsckNames(image, "SUB"));

    EXPECT_EQ(ScanForLongNames(volume.Reader(), volume.Size()),
              row.long_names ? LongNames::Present : LongNames::None);
  }
}

TEST_F(Images, ExfatNamesAsTheirReaderReadsThem) {
  const std::string source = KOVALIN_SOURCE_DIR;
  if (!Shell("gzip -dc " + source + "/tests/unit/fat/fixtures/exfat.img.gz >exfat.img"))
    GTEST_SKIP() << "needs gzip";
  if (!Shell("command -v python3")) GTEST_SKIP() << "needs python3";
  const std::string reader = "python3 " + source + "/tests/lib/exfat_order.py exfat.img";
  const testing::VolumeImage volume("exfat.img");
  const std::optional<ExfatGeometry> g = ReadExfatGeometry(volume.Reader(), volume.Size());
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(ScanForLongNames(volume.Reader(), volume.Size()), LongNames::CannotTell);

  // The root: names of one name entry each.
  const std::optional<std::vector<std::byte>> root =
      ReadExfatClusters(volume.Reader(), *g, g->root_cluster, false, 0);
  ASSERT_TRUE(root.has_value());
  const Checked<std::vector<Record>> records =
      ParseExfatDirectory(*root, "/", testing::TestNames());
  ASSERT_TRUE(records.ok()) << records.error().line;
  EXPECT_EQ(NamesOf(records.value(), true), Lines(reader));

  // The folder, found by the volume's up-case table whatever the case asked: long names.
  const std::optional<UpcasePlace> place = FindUpcaseTable(*root);
  ASSERT_TRUE(place.has_value());
  std::optional<std::vector<std::byte>> stored =
      ReadExfatClusters(volume.Reader(), *g, place->first_cluster, false, 0);
  ASSERT_TRUE(stored.has_value());
  stored->resize(place->bytes);
  const UpcaseTable upcase = UpcaseTable::FromBytes(*stored);
  for (const std::u16string asked : {u"\u00c9t\u00e9", u"\u00c9T\u00c9", u"\u00e9t\u00e9"}) {
    const Checked<std::optional<Record>> folder = FindExfatFolder(*root, asked, upcase, "/");
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(folder.value().has_value());
    const std::optional<std::vector<std::byte>> bytes =
        ReadExfatClusters(volume.Reader(), *g, folder.value()->start, folder.value()->contiguous,
                          folder.value()->size);
    ASSERT_TRUE(bytes.has_value());
    const Checked<std::vector<Record>> inner =
        ParseExfatDirectory(*bytes, "/\u00c9t\u00e9", testing::TestNames());
    ASSERT_TRUE(inner.ok()) << inner.error().line;
    EXPECT_EQ(NamesOf(inner.value(), true), Lines(reader + " '\u00c9t\u00e9'"));
    for (const Record& r : inner.value()) {
      // More than one name entry each: a file entry, a stream and 15 units a name entry.
      if (r.kind == RecordKind::File) {
        EXPECT_EQ(r.count, 2 + (r.name.size() + 14) / 15) << r.name;
        EXPECT_GT(r.count, 3u) << r.name;
      }
    }
  }
  const Checked<std::optional<Record>> none = FindExfatFolder(*root, u"Ete", upcase, "/");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());
}

}  // namespace
}  // namespace kovalin::fat
