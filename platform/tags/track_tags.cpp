// A file's track and disc numbers read with TagLib through a read-only descriptor that
// leaves its access time alone.
#include "platform/tags/track_tags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <taglib/fileref.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>

#include "platform/host_path.h"

namespace kovalin::dos {
namespace {

// TagLib tells of damaged files on stderr in some builds; a damaged file is the
// caller's note, said once in kovalin's words.
class Silent final : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

// A read-only stream over a descriptor that is already open, named so that TagLib
// knows the kind of file by its extension.
class NamedStream final : public TagLib::FileStream {
 public:
  NamedStream(int fd, std::string name) : TagLib::FileStream(fd, true), name_(std::move(name)) {}
  TagLib::FileName name() const override { return name_.c_str(); }

 private:
  std::string name_;
};

// A read-only stream over bytes that another reader gives: every read is one call of
// that reader for what TagLib asks, never more; writes change nothing.
class BytesStream final : public TagLib::IOStream {
 public:
  BytesStream(std::string name, std::uint64_t size, const FileBytes& read)
      : name_(std::move(name)),
        size_(static_cast<long>(std::min<std::uint64_t>(size, std::numeric_limits<long>::max()))),
        read_(read) {}
  TagLib::FileName name() const override { return name_.c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override {
    if (at_ >= size_) return {};
    const unsigned long left = static_cast<unsigned long>(size_ - at_);
    const unsigned long count = std::min(length, left);
    TagLib::ByteVector bytes(static_cast<unsigned int>(count), '\0');
    const std::span<std::byte> buffer(reinterpret_cast<std::byte*>(bytes.data()), count);
    if (count != 0 && !read_(static_cast<std::uint64_t>(at_), buffer)) {
      failed_ = true;
      return {};
    }
    at_ += static_cast<long>(count);
    return bytes;
  }
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return !failed_; }
  void seek(long offset, Position p) override {
    const long from = p == Beginning ? 0 : p == Current ? at_ : size_;
    at_ = std::clamp(from + offset, 0L, size_);
  }
  long tell() const override { return at_; }
  long length() override { return size_; }
  void truncate(long) override {}

 private:
  std::string name_;
  long size_;
  long at_ = 0;
  bool failed_ = false;
  const FileBytes& read_;
};

std::string First(const TagLib::PropertyMap& properties, const char* key) {
  const auto found = properties.find(key);
  if (found == properties.end() || found->second.isEmpty()) return {};
  return found->second.front().to8Bit(true);
}

// Whether TagLib reads files of this name's extension.
bool KnownKind(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return TagLib::FileRef::defaultFileExtensions().contains(
      TagLib::String(extension, TagLib::String::UTF8));
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void TagsOfStream(TagLib::IOStream& stream, const std::string& name, TrackTags& out) {
  static Silent silent;
  TagLib::setDebugListener(&silent);
  const TagLib::FileRef file(&stream, false);
  if (file.isNull()) {
    // Either no kind TagLib knows, or a kind it knows that it could not read.
    out.reading = KnownKind(name) ? TagReading::Unreadable : TagReading::NotAudio;
    return;
  }
  const TagLib::PropertyMap properties = file.file()->properties();
  out.reading = TagReading::Read;
  out.track = First(properties, "TRACKNUMBER");
  out.disc = First(properties, "DISCNUMBER");
}

}  // namespace

TrackTags ReadTrackTags(std::string_view name) {
  TrackTags out;
  if (name.empty() || name.find('/') != std::string_view::npos) return out;
  const std::string host_name(name);
  // O_NONBLOCK: a FIFO put in the file's place never holds the run.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
  UniqueFd fd(OpenBeneath(AT_FDCWD, host_name, kFlags | O_NOATIME));
  if (!fd && errno == EPERM) fd = UniqueFd(OpenBeneath(AT_FDCWD, host_name, kFlags));
  if (!fd) {
    // A name that is gone is no file to read; the rebuild says what became of it.
    if (errno != ENOENT) out.reading = TagReading::Unreadable;
    return out;
  }
  struct stat before {};
  if (fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)) return out;
  {
    // TagLib closes the descriptor it is given; this one stays for the dates.
    UniqueFd for_taglib(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!for_taglib) {
      out.reading = TagReading::Unreadable;
      return out;
    }
    NamedStream stream(for_taglib.Release(), host_name);
    TagsOfStream(stream, host_name, out);
  }
  // Where the file system still stamped the access, the stamp is put back; the
  // modification time is named so that it stays as it is.
  struct stat after {};
  if (fstat(fd.get(), &after) == 0 && !SameTime(before.st_atim, after.st_atim)) {
    const timespec times[2] = {before.st_atim, {0, UTIME_OMIT}};
    if (futimens(fd.get(), times) != 0) out.access = AccessDate::Changed;
  }
  return out;
}

TrackTags ReadTrackTagsFrom(std::string_view name, std::uint64_t size, const FileBytes& read) {
  TrackTags out;
  const std::string file_name(name);
  BytesStream stream(file_name, size, read);
  TagsOfStream(stream, file_name, out);
  // A read that failed part way is a file whose tags cannot be read, whatever TagLib made
  // of what it got.
  if (!stream.isOpen()) out = TrackTags{TagReading::Unreadable, AccessDate::Kept, {}, {}};
  return out;
}

}  // namespace kovalin::dos
