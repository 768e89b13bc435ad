// The mount table's lines, and the raw scan of a FAT volume's directories for long
// names, on images made as users' sticks are (mkfs.fat, mtools), FAT12, FAT16, FAT32.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fat_volume.h"
#include "rebuild/msdos_check.h"
#include "scratch.h"

namespace kovalin {
namespace {

using dos::LongNames;

TEST(MountInfo, Lines) {
  const auto vfat = dos::ParseMountInfoLine(
      "36 25 98:0 / /mnt/my\\040stick rw,relatime shared:1 - vfat /dev/ubda "
      "rw,fmask=0022,shortname=mixed");
  ASSERT_TRUE(vfat.has_value());
  EXPECT_EQ(vfat->major, 98u);
  EXPECT_EQ(vfat->minor, 0u);
  EXPECT_EQ(vfat->mount_point, "/mnt/my stick");
  EXPECT_EQ(vfat->fs_type, "vfat");
  EXPECT_EQ(vfat->source, "/dev/ubda");
  EXPECT_EQ(vfat->options, "rw,fmask=0022,shortname=mixed");
  const auto msdos = dos::ParseMountInfoLine("40 25 7:3 / /media/x rw - msdos /dev/loop3 rw");
  ASSERT_TRUE(msdos.has_value());
  EXPECT_EQ(msdos->fs_type, "msdos");
  EXPECT_FALSE(dos::ParseMountInfoLine("36 25 98:0 / /mnt rw").has_value());
  EXPECT_FALSE(dos::ParseMountInfoLine("").has_value());
}

TEST(VolumeRefusal, OnlyMsdosWithLongNamesOrUnprovenRefuses) {
  EXPECT_FALSE(rebuild::VolumeRefusal("vfat", LongNames::Present, "/dev/sdb1"));
  EXPECT_FALSE(rebuild::VolumeRefusal("msdos", LongNames::None, "/dev/sdb1"));
  const auto present = rebuild::VolumeRefusal("msdos", LongNames::Present, "/dev/sdb1");
  ASSERT_TRUE(present);
  EXPECT_NE(present->find("/dev/sdb1 holds long file names"), std::string::npos);
  EXPECT_NE(present->find("vfat"), std::string::npos);
  const auto unknown = rebuild::VolumeRefusal("msdos", LongNames::CannotTell, "/dev/sdb1");
  ASSERT_TRUE(unknown);
  EXPECT_NE(unknown->find("cannot be told"), std::string::npos);
}

class FatScan : public testing::ScratchDirectoryTest {
 protected:
  // Runs a shell line in the scratch folder; false when a tool is missing or fails.
  static bool Shell(const std::string& line) {
    return std::system(("(export MTOOLS_SKIP_CHECK=1; " + line + ") >/dev/null 2>&1").c_str()) == 0;
  }
  // Makes a fresh FAT image of the given width and size (KiB), as mkfs.fat does it.
  static bool MakeFat(const std::string& image, const std::string& bits, const std::string& size_kb,
                      const std::string& options = "") {
    return Shell("rm -f " + image + " && mkfs.fat -C -F " + bits + " " + options + " " + image +
                 " " + size_kb);
  }
  static LongNames Scan(const std::string& image) { return dos::DeviceHoldsLongNames(image); }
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
    EXPECT_EQ(dos::DeviceRootLabelSlots(image), (std::vector<int>{2})) << volume.bits;
    const std::string unlabelled = std::string("none") + volume.bits + ".img";
    ASSERT_TRUE(MakeFat(unlabelled, volume.bits, "40000", volume.extra)) << volume.bits;
    EXPECT_TRUE(dos::DeviceRootLabelSlots(unlabelled).empty()) << volume.bits;
  }
  EXPECT_TRUE(dos::DeviceRootLabelSlots("A.TXT").empty());
}

TEST_F(FatScan, WhatIsNotAFatVolumeCannotTell) {
  WriteFile("not-fat", std::string(4096, 'x'));
  EXPECT_EQ(Scan("not-fat"), LongNames::CannotTell);
  EXPECT_EQ(Scan("missing"), LongNames::CannotTell);
}

}  // namespace
}  // namespace kovalin
