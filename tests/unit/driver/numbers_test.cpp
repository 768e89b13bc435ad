// The numbers a player gives a folder's entries: files counted in entry order, folders and
// junk marked, hidden files flagged.
#include "driver/numbers.h"

#include <gtest/gtest.h>

namespace kovalin {
namespace {

TEST(Numbers, FilesCountedInEntryOrderFoldersMarkedJunkAndHiddenFlagged) {
  const std::vector<CountedEntry> root = {
      {".Spotlight-V100", ItemKind::Folder}, {"._01 Intro.mp3", ItemKind::File},
      {"01 Intro.mp3", ItemKind::File},      {"Album", ItemKind::Folder},
      {"Thumbs.db", ItemKind::File, true},   {"secret.mp3", ItemKind::File, true}};
  PlayerCount count;
  EXPECT_EQ(NumberedLines(root, NumberColumns::Folder, count),
            "   -  .Spotlight-V100/  [junk]\n"
            "   1  ._01 Intro.mp3  [junk]\n"
            "   2  01 Intro.mp3\n"
            "   -  Album/\n"
            "   3  Thumbs.db  [junk, hidden]\n"
            "   4  secret.mp3  [hidden]\n");
  // Across the volume the count goes on from folder to folder; each folder starts at 1.
  count = {};
  (void)NumberedLines(root, NumberColumns::FolderAndVolume, count);
  EXPECT_EQ(NumberedLines({{"a.mp3", ItemKind::File}, {"b\nc.mp3", ItemKind::File}},
                          NumberColumns::FolderAndVolume, count),
            "   1      5  a.mp3\n"
            "   2      6  b\\x0Ac.mp3\n");
}

}  // namespace
}  // namespace kovalin
