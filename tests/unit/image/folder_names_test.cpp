// The folder a run on an image names is found as the volume's driver finds it: on exFAT
// by the volume's own up-case table, on FAT by ASCII letters alone (as vfat compares
// long names under its utf8 option). Each row was measured against the kernel's drivers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fat/exfat.h"
#include "image/bytes.h"
#include "image/memory_device.h"
#include "image/order_image.h"
#include "scratch.h"

namespace kovalin::image {
namespace {

using Buffer = std::vector<std::byte>;

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs the shell line in a scratch folder; the image it makes is "v.img".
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

// An exFAT volume by mkfs.exfat (its up-case table the usual one) whose root holds one
// empty folder of this name, in the last cluster.
Buffer ExfatWithFolder(const std::u16string& name) {
  Buffer image = Made("truncate -s 8M v.img && mkfs.exfat v.img");
  if (image.empty()) return image;
  const fat::ExfatGeometry g =
      fat::ParseExfatBoot(Bytes(image).first(12 * 512), image.size()).value();
  const std::uint64_t root = g.ClusterOffset(g.root_cluster);
  std::uint64_t at = root;
  while (Byte(image, at) != 0) at += 32;
  const std::uint32_t cluster = g.clusters + 1;
  const MutableBytes set = MutableBytes(image).subspan(at, 3 * 32);
  set[0] = std::byte{0x85};
  set[1] = std::byte{2};
  Put16(set, 4, 0x10);
  set[32] = std::byte{0xC0};
  set[33] = std::byte{0x03};  // no FAT chain
  set[35] = std::byte(name.size());
  Put64(set, 32 + 8, g.cluster_bytes);
  Put32(set, 32 + 20, cluster);
  Put64(set, 32 + 24, g.cluster_bytes);
  set[64] = std::byte{0xC1};
  for (std::size_t k = 0; k < name.size(); ++k) Put16(set, 64 + 2 + 2 * k, name[k]);
  Put16(set, 2, fat::EntrySetChecksum(set));
  const Bytes root_bytes = Bytes(image).subspan(root, g.cluster_bytes);
  const std::uint64_t bitmap =
      g.ClusterOffset(fat::FindBitmap(root_bytes, "the root").value().first_cluster);
  image[bitmap + (cluster - 2) / 8] |= std::byte(1u << ((cluster - 2) % 8));
  return image;
}

Checked<std::vector<std::size_t>> AsTheyStand(const std::string&,
                                              const std::vector<OrderEntry>& entries) {
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < entries.size(); ++k) order.push_back(k);
  return order;
}

// Whether a run on `image` finds the folder `/asked`.
bool Finds(const Buffer& image, const std::string& asked) {
  MemoryDevice device(image);
  ImageRequest request;
  request.folder = "/" + asked;
  const Checked<ImageReport> report =
      OrderImage(device, request, AsTheyStand, [](const std::string&) { return true; });
  if (!report.ok()) {
    EXPECT_EQ(report.error().kind, Refused::NotFound) << report.error().line;
  }
  return report.ok();
}

struct Row {
  const char* asked;
  bool found;
};

TEST(ImageFolderNames, ExfatMatchesByTheVolumesUpcaseTable) {
  if (!Have("mkfs.exfat")) GTEST_SKIP() << "needs mkfs.exfat";
  struct Folder {
    std::u16string name;
    std::vector<Row> rows;
  };
  const std::vector<Folder> folders = {
      {u"\u00c9t\u00e9",  // Été
       {{"\xc3\x89t\xc3\xa9", true},
        {"\xc3\x89T\xc3\x89", true},  // ÉTÉ
        {"\xc3\xa9t\xc3\xa9", true},  // été
        {"et\xc3\xa9", false},        // eté: no accent is dropped
        {"\xc3\x89t\xc3\xa9x", false}}},
      {u"stra\u00dfe",  // straße
       {{"STRA\xc3\x9f"
         "E",
         true},              // STRAßE
        {"STRASSE", false},  // one letter is never two
        {"\xe1\xba\x9eTRASSE", false}}},
      {u"\u03a9mega",              // Ωmega
       {{"\xcf\x89MEGA", true}}},  // ωMEGA
      {u"\ufb01le",                // the ligature ﬁ
       {{"\xef\xac\x81LE", true}, {"FILE", false}}},
      {u"Music",
       {{"MUSIC", true},
        {"music", true},
        {"Musi", false},
        {"Mus\xff"
         "c",
         false}}},
  };
  for (const Folder& folder : folders) {
    const Buffer image = ExfatWithFolder(folder.name);
    ASSERT_FALSE(image.empty()) << "the volume could not be made";
    for (const Row& row : folder.rows) EXPECT_EQ(Finds(image, row.asked), row.found) << row.asked;
  }
}

TEST(ImageFolderNames, FatLongNamesMatchByAsciiLetters) {
  if (!Have("mkfs.fat") || !Have("mmd")) GTEST_SKIP() << "needs mkfs.fat and mtools";
  const Buffer image =
      Made("mkfs.fat -C -F 32 v.img 40000 && mmd -i v.img '::/\xc3\x89t\xc3\xa9 Music'");
  ASSERT_FALSE(image.empty()) << "the volume could not be made";
  const std::vector<Row> rows = {
      {"\xc3\x89t\xc3\xa9 Music", true},
      {"\xc3\x89T\xc3\xa9 MUSIC", true},
      {"\xc3\xa9t\xc3\xa9 music", false},  // vfat folds no letter beyond ASCII
  };
  for (const Row& row : rows) EXPECT_EQ(Finds(image, row.asked), row.found) << row.asked;
}

}  // namespace
}  // namespace kovalin::image
