// The mount table's lines as /proc/self/mountinfo writes them.
#include <gtest/gtest.h>

#include "platform/mount_table.h"

namespace kovalin {
namespace {

// Parses whole mountinfo lines and checks the fields that come back, then checks that incomplete
// lines yield no value.
TEST(MountInfo, Lines) {
  const auto vfat = dos::ParseMountInfoLine(
      "36 25 98:0 / /mnt/my\\040stick rw,relatime shared:1 - vfat /dev/ubda "
      "rw,fmask=0022,shortname=mixed");
  ASSERT_TRUE(vfat.has_value());
  EXPECT_EQ(vfat->major, 98u);
  EXPECT_EQ(vfat->minor, 0u);
  // The kernel writes a space inside a path as octal \040, because plain spaces separate the
  // fields.
  EXPECT_EQ(vfat->mount_point, "/mnt/my stick");
  EXPECT_EQ(vfat->root, "/");
  EXPECT_EQ(vfat->mount_options, "rw,relatime");
  EXPECT_EQ(vfat->fs_type, "vfat");
  EXPECT_EQ(vfat->source, "/dev/ubda");
  EXPECT_EQ(vfat->options, "rw,fmask=0022,shortname=mixed");
  // Without shared:1 the dash comes one field earlier, so its position cannot be fixed.
  const auto msdos = dos::ParseMountInfoLine("40 25 7:3 / /media/x rw - msdos /dev/loop3 rw");
  ASSERT_TRUE(msdos.has_value());
  EXPECT_EQ(msdos->fs_type, "msdos");
  EXPECT_FALSE(dos::ParseMountInfoLine("36 25 98:0 / /mnt rw").has_value());
  EXPECT_FALSE(dos::ParseMountInfoLine("").has_value());
}

}  // namespace
}  // namespace kovalin
