// The walks over a whole FAT volume the mounted side makes: the long-name scan for the
// msdos driver and the root's label slots, on images made as users' sticks are
// (mkfs.fat, mtools), FAT12, FAT16, FAT32 and a FAT32 of fewer than 65,525 clusters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fat/fat.h"
#include "volume_image.h"

namespace kovalin {
namespace {

using fat::LongNames;
using testing::MakeFat;
using testing::Shell;

class FatScan : public testing::ScratchDirectoryTest {
 protected:
  static LongNames Scan(const std::string& image) {
    const testing::VolumeImage volume(image);
    return fat::ScanForLongNames(volume.Reader(), volume.Size());
  }
  static std::vector<int> RootLabelSlots(const std::string& image) {
    const testing::VolumeImage volume(image);
    return fat::RootLabelSlots(volume.Reader(), volume.Size());
  }
};

TEST_F(FatScan, LongNamesAnywhereOnTheVolumeAndNowhereElse) {
  if (!Shell("command -v mkfs.fat && command -v mcopy"))
    GTEST_SKIP() << "needs mkfs.fat and mtools";
  WriteFile("SHORT.TXT", "s");
  WriteFile("Long name.txt", "l");
  const struct {
    const char* bits;
    const char* size_kb;
  } kinds[] = {{"12", "2048"}, {"16", "20480"}, {"32", "40960"}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(std::string("FAT") + kind.bits);
    // 8.3 names in capitals only, in the root and in a folder: one entry each.
    ASSERT_TRUE(MakeFat("img", kind.bits, kind.size_kb));
    ASSERT_TRUE(
        Shell("mcopy -i img SHORT.TXT ::/ && mmd -i img ::/SUB && mcopy -i img SHORT.TXT ::/SUB/"));
    EXPECT_EQ(Scan("img"), LongNames::None);
    // A long name deep in a folder is found.
    ASSERT_TRUE(Shell("mmd -i img ::/SUB/DEEPER && mcopy -i img 'Long name.txt' ::/SUB/DEEPER/"));
    EXPECT_EQ(Scan("img"), LongNames::Present);
    // Deleted, its entries no longer count.
    ASSERT_TRUE(Shell("mdel -i img '::/SUB/DEEPER/Long name.txt'"));
    EXPECT_EQ(Scan("img"), LongNames::None);
    // mtools writes a lower-case 8.3 name in one entry, as Windows does.
    ASSERT_TRUE(Shell("mcopy -i img SHORT.TXT ::/lower.txt"));
    EXPECT_EQ(Scan("img"), LongNames::None);
    ASSERT_TRUE(Shell("mcopy -i img 'Long name.txt' ::/"));
    EXPECT_EQ(Scan("img"), LongNames::Present);
  }
}

TEST_F(FatScan, TheRootLabelsSlotWhereverItLies) {
  if (!Shell("command -v mkfs.fat && command -v mcopy && command -v mlabel"))
    GTEST_SKIP() << "needs mkfs.fat and mtools";
  WriteFile("A.TXT", "a");
  WriteFile("B.TXT", "b");
  const struct {
    const char* bits;
    const char* extra;
  } volumes[] = {{"12", ""}, {"16", ""}, {"32", "-s 1"}};
  for (const auto& volume : volumes) {
    const std::string image = std::string("label") + volume.bits + ".img";
    // Two files, the label in the slot after them, one file more.
    ASSERT_TRUE(MakeFat(image, volume.bits, "40000", volume.extra)) << volume.bits;
    ASSERT_TRUE(Shell("mcopy -i " + image + " A.TXT B.TXT ::/ && mlabel -i " + image +
                      " ::MYSTICK && "
                      "mcopy -i " +
                      image + " A.TXT ::/C.TXT"))
        << volume.bits;
    EXPECT_EQ(RootLabelSlots(image), (std::vector<int>{2})) << volume.bits;
    const std::string unlabelled = std::string("none") + volume.bits + ".img";
    ASSERT_TRUE(MakeFat(unlabelled, volume.bits, "40000", volume.extra)) << volume.bits;
    EXPECT_TRUE(RootLabelSlots(unlabelled).empty()) << volume.bits;
  }
  EXPECT_TRUE(RootLabelSlots("A.TXT").empty());
}

// Such a FAT32 is FAT32 by its boot sector, as the kernel and fsck.fat take it: its
// directories are read with 32-bit clusters and a root in a chain.
TEST_F(FatScan, ASmallFat32IsReadAsFat32) {
  if (!Shell("command -v mkfs.fat && command -v mcopy && command -v fsck.fat"))
    GTEST_SKIP() << "needs mkfs.fat, fsck.fat and mtools";
  WriteFile("SHORT.TXT", "s");
  WriteFile("Long name.txt", "l");
  ASSERT_TRUE(testing::MakeSmallFat32(
      "short.img",
      "mcopy -i IMG SHORT.TXT ::/ && mmd -i IMG ::/SUB && mcopy -i IMG SHORT.TXT ::/SUB/"));
  EXPECT_EQ(Scan("short.img"), LongNames::None);
  ASSERT_TRUE(testing::MakeSmallFat32("long.img",
                                      "mmd -i IMG ::/SUB && mcopy -i IMG 'Long name.txt' ::/SUB/"));
  EXPECT_EQ(Scan("long.img"), LongNames::Present);
  ASSERT_TRUE(testing::MakeSmallFat32(
      "label.img", "mcopy -i IMG SHORT.TXT ::/A.TXT && mlabel -i IMG ::MYSTICK"));
  EXPECT_EQ(RootLabelSlots("label.img"), (std::vector<int>{1}));
}

TEST_F(FatScan, WhatIsNotAFatVolumeCannotTell) {
  WriteFile("not-fat", std::string(4096, 'x'));
  EXPECT_EQ(Scan("not-fat"), LongNames::CannotTell);
  EXPECT_EQ(Scan("missing"), LongNames::CannotTell);
  EXPECT_TRUE(RootLabelSlots("not-fat").empty());
}

}  // namespace
}  // namespace kovalin
