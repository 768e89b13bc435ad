#pragma once
// The track and disc numbers a file's tags hold, read with TagLib (ID3v2, ID3v1, Vorbis
// comments, MP4 atoms, APE, ASF...). Its own library beside the DOS services layer: it
// reads files, as the layer does, and only the driver links it, so that the bundled
// interpreter, which links the layer statically, carries no tag reader.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kovalin::dos {

enum class TagReading {
  Read,        // the file's tags were read (they may hold no number)
  NotAudio,    // no kind of file TagLib reads: no tags, nothing to say
  Unreadable,  // a kind TagLib reads, but this file's tags cannot be read
};

// Whether the file's access date is as it was before the read.
enum class AccessDate { Kept, Changed };

struct TrackTags {
  TagReading reading = TagReading::NotAudio;
  AccessDate access = AccessDate::Kept;  // Changed: the stamp could not be put back
  std::string track;  // as the tags hold it, e.g. "3/12"; empty when there is none
  std::string disc;   // likewise, e.g. "1/2"
};

// Reads the tags of a file of the current directory (one component, never through a
// link), read-only: no byte and no date of the file changes. The access time is kept
// by O_NOATIME where the file's owner or root reads it, and put back otherwise.
TrackTags ReadTrackTags(std::string_view name);

// A file's bytes from elsewhere than a directory (a file inside an unmounted volume):
// `read(offset, buffer)` fills the whole buffer from that offset of the file, or fails.
using FileBytes = std::function<bool(std::uint64_t offset, std::span<std::byte> buffer)>;

// The same tags read from `size` bytes that `read` gives, named `name` (its extension
// tells TagLib the kind); TagLib reads only what it asks for, and nothing is written.
TrackTags ReadTrackTagsFrom(std::string_view name, std::uint64_t size, const FileBytes& read);

}  // namespace kovalin::dos
