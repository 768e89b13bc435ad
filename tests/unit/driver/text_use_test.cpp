// Which runs load the text module: only those that collate or fold letters beyond ASCII,
// an image's names not.
#include <gtest/gtest.h>

#include "driver/arrange.h"

namespace kovalin {
namespace {

// Each row fills a fresh RunOptions, and TextUseOf has to give the expected answer from those
// options and the target alone.
TEST(TextUse, OnlyTheRunsThatNeedIt) {
  struct Row {
    const char* what;
    OrderKey key;
    std::vector<std::string> prefixes;
    bool playlist;
    RunTarget target;
    TextUse expected;
  };
  // The prefix and playlist rows use the keys Dos and Name, which give None by themselves in the
  // first two rows, so Loaded there can only come from the prefix or the playlist. The two image
  // rows differ in the key alone.
  const std::vector<Row> rows = {
      {"the original's order", OrderKey::Dos, {}, false, RunTarget::Directory, TextUse::None},
      {"bytes", OrderKey::Name, {}, false, RunTarget::Directory, TextUse::None},
      {"a shuffle", OrderKey::Random, {}, false, RunTarget::Directory, TextUse::None},
      {"natural", OrderKey::Natural, {}, false, RunTarget::Directory, TextUse::Loaded},
      {"time, ties by natural", OrderKey::Time, {}, false, RunTarget::Directory, TextUse::Loaded},
      {"tags, ties by natural", OrderKey::Tags, {}, false, RunTarget::Directory, TextUse::Loaded},
      {"a prefix folds letters",
       OrderKey::Dos,
       {"the "},
       false,
       RunTarget::Directory,
       TextUse::Loaded},
      {"a playlist matches names", OrderKey::Name, {}, true, RunTarget::Directory, TextUse::Loaded},
      {"an image's names", OrderKey::Dos, {}, false, RunTarget::Image, TextUse::None},
      {"an image by natural order",
       OrderKey::Natural,
       {},
       false,
       RunTarget::Image,
       TextUse::Loaded},
  };
  for (const Row& row : rows) {
    RunOptions options;
    options.ordering.key = row.key;
    options.ordering.ignored_prefixes = row.prefixes;
    // The playlist is set but holds no paths, so its presence has to be enough for Loaded.
    if (row.playlist) options.playlist = PlaylistPaths{};
    // --ignore-case folds A to Z alone, with no module.
    options.ordering.letter_case = LetterCase::IgnoreAscii;
    // IgnoreAscii is set in every row, so the None rows also prove that it does not ask for the
    // module.
    EXPECT_EQ(TextUseOf(options, row.target), row.expected) << row.what;
  }
}

}  // namespace
}  // namespace kovalin
