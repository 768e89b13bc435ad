// Tags read from bytes another reader gives (a file inside an unmounted volume): the
// numbers found, only what TagLib asks for read, a failing read told as unreadable.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/tags/track_tags.h"

namespace kovalin::dos {
namespace {

// An ID3v2.3 tag with one TRCK frame, then `tail` bytes of silence.
std::vector<std::byte> Mp3WithTrack(const std::string& track, std::size_t tail) {
  std::string frame = "TRCK";
  const std::size_t body = track.size() + 1;  // the text's encoding byte first
  frame += std::string{'\0', '\0', '\0', static_cast<char>(body), '\0', '\0', '\0'};
  frame += track;
  std::string tag = "ID3";  // version 3.0, no flags, the size in 7-bit bytes
  tag += std::string{'\3', '\0', '\0', '\0', '\0', '\0', static_cast<char>(frame.size())};
  tag += frame;
  std::vector<std::byte> bytes(tag.size() + tail, std::byte{0});
  std::memcpy(bytes.data(), tag.data(), tag.size());
  return bytes;
}

struct Counted {
  const std::vector<std::byte>& bytes;
  std::uint64_t read = 0;
  bool fails = false;
  FileBytes Reader() {
    return [this](std::uint64_t offset, std::span<std::byte> out) {
      if (fails || offset + out.size() > bytes.size()) return false;
      std::memcpy(out.data(), bytes.data() + offset, out.size());
      read += out.size();
      return true;
    };
  }
};

TEST(TagsFromBytes, ReadsTheNumbersAndOnlyWhatTagLibAsksFor) {
  const std::vector<std::byte> file = Mp3WithTrack("3/12", 8 * 1024 * 1024);
  Counted counted{file};
  const TrackTags tags = ReadTrackTagsFrom("Song.MP3", file.size(), counted.Reader());
  EXPECT_EQ(tags.reading, TagReading::Read);
  EXPECT_EQ(tags.track, "3/12");
  // The tag at the front and the places of the tags at the end, not the 8 MiB between.
  EXPECT_LT(counted.read, 256u * 1024);
}

TEST(TagsFromBytes, AFailingReadIsUnreadableAndAnUnknownKindIsNoAudio) {
  const std::vector<std::byte> file = Mp3WithTrack("3", 4096);
  Counted failing{file};
  failing.fails = true;
  const TrackTags unreadable = ReadTrackTagsFrom("Song.mp3", file.size(), failing.Reader());
  EXPECT_EQ(unreadable.reading, TagReading::Unreadable);
  EXPECT_TRUE(unreadable.track.empty());
  Counted counted{file};
  EXPECT_EQ(ReadTrackTagsFrom("cover.jpg", file.size(), counted.Reader()).reading,
            TagReading::NotAudio);
}

}  // namespace
}  // namespace kovalin::dos
