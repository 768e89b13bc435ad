// When the msdos driver's run is refused: a volume with long names, or one whose
// directories cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rebuild/msdos_check.h"
#include "scratch.h"

namespace kovalin {
namespace {

using fat::LongNames;

TEST(VolumeRefusal, OnlyMsdosWithLongNamesOrUnprovenRefuses) {
  // Long names alone do not refuse: vfat passes even with them present, and msdos passes once
  // their absence is proven.
  EXPECT_FALSE(rebuild::VolumeRefusal("vfat", LongNames::Present, "/dev/sdb1"));
  EXPECT_FALSE(rebuild::VolumeRefusal("msdos", LongNames::None, "/dev/sdb1"));
  const auto present = rebuild::VolumeRefusal("msdos", LongNames::Present, "/dev/sdb1");
  // An empty result means no refusal, so this must stop the test before the message is
  // dereferenced.
  ASSERT_TRUE(present);
  EXPECT_NE(present->find("/dev/sdb1 holds long file names"), std::string::npos);
  // The arguments here never contain "vfat", so the word can only come from the message's own
  // text.
  EXPECT_NE(present->find("vfat"), std::string::npos);
  const auto unknown = rebuild::VolumeRefusal("msdos", LongNames::CannotTell, "/dev/sdb1");
  ASSERT_TRUE(unknown);
  EXPECT_NE(unknown->find("cannot be told"), std::string::npos);
}

TEST(VolumeRefusal, WhatIsNotAFatVolumeCannotTell) {
  testing::ScratchFolder scratch;
  // 4096 bytes can hold a whole boot sector, so the content is wrong here, not the length.
  testing::WriteFile(scratch.path() / "not-fat", std::string(4096, 'x'));
  EXPECT_EQ(rebuild::DeviceHoldsLongNames(scratch.path() / "not-fat"), LongNames::CannotTell);
  // Nothing was created under this name; answering None instead would let an msdos run proceed.
  EXPECT_EQ(rebuild::DeviceHoldsLongNames(scratch.path() / "missing"), LongNames::CannotTell);
}

}  // namespace
}  // namespace kovalin
