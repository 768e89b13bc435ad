// A file's track and disc numbers read with TagLib through a read-only descriptor that
// leaves its access time alone.
#include "platform/tags/track_tags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <taglib/fileref.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfile.h>
#include <taglib/tfilestream.h>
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

}  // namespace

TrackTags ReadTrackTags(std::string_view name) {
  static Silent silent;
  TagLib::setDebugListener(&silent);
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
    const TagLib::FileRef file(&stream, false);
    if (file.isNull()) {
      // Either no kind TagLib knows, or a kind it knows that it could not read.
      out.reading = KnownKind(host_name) ? TagReading::Unreadable : TagReading::NotAudio;
    } else {
      const TagLib::PropertyMap properties = file.file()->properties();
      out.reading = TagReading::Read;
      out.track = First(properties, "TRACKNUMBER");
      out.disc = First(properties, "DISCNUMBER");
    }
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

}  // namespace kovalin::dos
