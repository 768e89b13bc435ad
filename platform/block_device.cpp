// An image file or block device opened for the image mode, refused while it is mounted or
// another run holds it, and read and written whole at offsets.
#include "platform/block_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/mount_table.h"
#include "platform/host_path.h"
#include "platform/whole_transfer.h"

namespace kovalin::dos {
namespace {

class PosixDevice final : public BlockDevice {
 public:
  PosixDevice(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool Read(std::uint64_t offset, std::span<std::byte> out) override {
    return Done(ReadWholeAt(fd_.get(), offset, out));
  }
  bool Write(std::uint64_t offset, std::span<const std::byte> data) override {
    return Done(WriteWholeAt(fd_.get(), offset, data));
  }
  bool Flush() override { return fdatasync(fd_.get()) == 0 || Fail(errno); }
  std::string Error() const override { return std::strerror(error_); }

 private:
  bool Fail(int error) {
    error_ = error;
    return false;
  }
  bool Done(int error) { return error == 0 || Fail(error); }
  UniqueFd fd_;
  std::uint64_t size_ = 0;
  int error_ = 0;
};

struct DeviceNumber {
  unsigned major = 0;
  unsigned minor = 0;
};

std::string Canonical(const std::string& path) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(path, error);
  return error ? path : canonical.string();
}

// The loop devices whose backing file is `file` (the kernel's own record of it).
std::vector<DeviceNumber> LoopDevicesBackedBy(const struct stat& file) {
  std::vector<DeviceNumber> loops;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/block", error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("loop")) continue;
    std::ifstream backing(entry.path() / "loop" / "backing_file");
    std::string path;
    if (!std::getline(backing, path)) continue;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || st.st_dev != file.st_dev || st.st_ino != file.st_ino)
      continue;
    std::ifstream dev(entry.path() / "dev");
    DeviceNumber number;
    char colon = 0;
    if (dev >> number.major >> colon >> number.minor) loops.push_back(number);
  }
  return loops;
}

// Why the volume is in use, or nothing.
std::optional<std::string> MountedWhere(const std::string& path, const struct stat& st) {
  const std::string canonical = Canonical(path);
  std::vector<DeviceNumber> devices;
  if (S_ISBLK(st.st_mode)) devices.push_back({major(st.st_rdev), minor(st.st_rdev)});
  if (S_ISREG(st.st_mode)) devices = LoopDevicesBackedBy(st);
  // An unreadable mount table tells of no mount.
  const Result<std::vector<MountEntry>> mounts = MountTable();
  if (!mounts.ok()) return std::nullopt;
  for (const MountEntry& mount : mounts.value()) {
    for (const DeviceNumber& device : devices) {
      if (mount.major == device.major && mount.minor == device.minor)
        return "it is mounted on " + mount.mount_point;
    }
    // A FUSE driver mounts the file itself; the table names it as its source.
    if (!mount.source.empty() && mount.source[0] == '/' && Canonical(mount.source) == canonical) {
      return "it is mounted on " + mount.mount_point;
    }
  }
  return std::nullopt;
}

// An open volume, locked and measured.
OpenedDevice Taken(UniqueFd fd, const struct stat& st, DeviceAccess access) {
  OpenedDevice opened;
  // A second run on the same image waits for nobody: it is refused.
  if (flock(fd.get(), (access == DeviceAccess::ReadWrite ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    opened.refusal = OpenRefusal::InUse;
    opened.reason = "another run of kovalin is ordering it";
    return opened;
  }
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (S_ISBLK(st.st_mode) && ioctl(fd.get(), BLKGETSIZE64, &size) != 0) {
    opened.refusal = OpenRefusal::CannotOpen;
    opened.reason = std::strerror(errno);
    return opened;
  }
  opened.device = std::make_unique<PosixDevice>(std::move(fd), size);
  return opened;
}

}  // namespace

OpenedDevice OpenVolumeDevice(const std::string& path, DeviceAccess access) {
  OpenedDevice opened;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    opened.refusal = OpenRefusal::CannotOpen;
    opened.reason = std::strerror(errno);
    return opened;
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    opened.refusal = OpenRefusal::NotAVolume;
    opened.reason = "it is neither an image file nor a block device";
    return opened;
  }
  if (const std::optional<std::string> mounted = MountedWhere(path, st)) {
    opened.refusal = OpenRefusal::InUse;
    opened.reason = *mounted;
    return opened;
  }
  int flags =
      (access == DeviceAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
  // The kernel refuses O_EXCL on a block device that is mounted or held.
  if (S_ISBLK(st.st_mode)) flags |= O_EXCL;
  UniqueFd fd(open(path.c_str(), flags));
  if (!fd) {
    const int error = errno;
    opened.refusal = error == EBUSY ? OpenRefusal::InUse : OpenRefusal::CannotOpen;
    opened.reason =
        error == EBUSY ? "the device is in use (mounted or held open)" : std::strerror(error);
    return opened;
  }
  return Taken(std::move(fd), st, access);
}

OpenedDevice DeviceOfDescriptor(int fd, DeviceAccess access) {
  UniqueFd owned(fd);
  struct stat st {};
  if (fstat(owned.get(), &st) != 0) {
    OpenedDevice opened;
    opened.refusal = OpenRefusal::CannotOpen;
    opened.reason = std::strerror(errno);
    return opened;
  }
  if (!S_ISBLK(st.st_mode)) {
    OpenedDevice opened;
    opened.refusal = OpenRefusal::NotAVolume;
    opened.reason = "it is not a block device";
    return opened;
  }
  return Taken(std::move(owned), st, access);
}

OpenedDevice OpenDeviceToLook(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) {
    OpenedDevice opened;
    opened.refusal = OpenRefusal::CannotOpen;
    opened.reason = std::strerror(errno);
    return opened;
  }
  return DeviceOfDescriptor(fd, DeviceAccess::ReadOnly);
}

}  // namespace kovalin::dos
