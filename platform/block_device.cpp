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

#include <algorithm>
#include <cerrno>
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

namespace fs = std::filesystem;

class PosixDevice final : public BlockDevice {
 public:
  PosixDevice(UniqueFd fd, std::uint64_t size, std::vector<UniqueFd> holds)
      : fd_(std::move(fd)), size_(size), holds_(std::move(holds)) {}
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
  std::vector<UniqueFd> holds_;  // the other names of the bytes, held for the run
  int error_ = 0;
};

struct DeviceNumber {
  unsigned major = 0;
  unsigned minor = 0;
  bool operator==(const DeviceNumber&) const = default;
};

// A block device as sysfs shows it.
struct SysBlock {
  std::string name;  // "loop0", "loop0p1", "sdb"
  DeviceNumber number;
  fs::path sys;  // its folder under /sys/devices
};

std::string Canonical(const std::string& path) {
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  return error ? path : canonical.string();
}

std::optional<DeviceNumber> NumberIn(const fs::path& sys) {
  std::ifstream dev(sys / "dev");
  DeviceNumber number;
  char colon = 0;
  if (dev >> number.major >> colon >> number.minor && colon == ':') return number;
  return std::nullopt;
}

std::optional<SysBlock> SysBlockAt(const fs::path& sys) {
  const std::optional<DeviceNumber> number = NumberIn(sys);
  if (!number) return std::nullopt;
  return SysBlock{sys.filename().string(), *number, sys};
}

std::optional<SysBlock> SysBlockOf(dev_t device) {
  std::error_code error;
  const fs::path sys = fs::canonical(
      "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)),
      error);
  if (error) return std::nullopt;
  return SysBlockAt(sys);
}

bool IsPartition(const SysBlock& block) { return fs::exists(block.sys / "partition"); }

// The whole device a partition belongs to (the device itself when it is whole).
SysBlock WholeOf(const SysBlock& block) {
  if (!IsPartition(block)) return block;
  return SysBlockAt(block.sys.parent_path()).value_or(block);
}

std::vector<SysBlock> PartitionsOf(const SysBlock& whole) {
  std::vector<SysBlock> partitions;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(whole.sys, error)) {
    if (!fs::exists(entry.path() / "partition")) continue;
    if (std::optional<SysBlock> partition = SysBlockAt(entry.path()))
      partitions.push_back(*partition);
  }
  return partitions;
}

// The file a loop device reads from, as the kernel records it.
std::optional<std::string> BackingFileOf(const SysBlock& whole) {
  std::ifstream backing(whole.sys / "loop" / "backing_file");
  std::string path;
  if (!std::getline(backing, path) || path.empty()) return std::nullopt;
  return path;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The loop devices whose backing file is `file`.
std::vector<SysBlock> LoopsBackedBy(const struct stat& file) {
  std::vector<SysBlock> loops;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/sys/block", error)) {
    if (!entry.path().filename().string().starts_with("loop")) continue;
    const std::optional<SysBlock> loop = SysBlockAt(fs::canonical(entry.path(), error));
    if (!loop) continue;
    const std::optional<std::string> backing = BackingFileOf(*loop);
    struct stat st {};
    if (!backing || stat(backing->c_str(), &st) != 0 || !SameFile(st, file)) continue;
    loops.push_back(*loop);
  }
  return loops;
}

// Every name the volume's bytes go by.
struct Names {
  std::optional<std::string> backing_file;  // the image file that holds the bytes
  std::optional<struct stat> backing;
  std::vector<SysBlock> loops;            // the whole loop devices over the backing file
  std::vector<SysBlock> devices;          // every block device over the bytes, partitions too
  std::vector<std::string> paths;         // what a FUSE mount names as its source
  std::optional<DeviceNumber> own_whole;  // the whole device PATH is or is part of
};

Names NamesOf(const std::string& path, const struct stat& st) {
  Names names;
  names.paths.push_back(Canonical(path));
  if (S_ISREG(st.st_mode)) {
    names.backing_file = names.paths.front();
    names.backing = st;
  } else if (const std::optional<SysBlock> block = SysBlockOf(st.st_rdev)) {
    const SysBlock whole = WholeOf(*block);
    names.own_whole = whole.number;
    struct stat file {};
    if (const std::optional<std::string> backing = BackingFileOf(whole);
        backing && stat(backing->c_str(), &file) == 0 && S_ISREG(file.st_mode)) {
      names.backing_file = Canonical(*backing);
      names.backing = file;
      names.paths.push_back(*names.backing_file);
    } else {
      names.devices.push_back(whole);
      for (const SysBlock& partition : PartitionsOf(whole)) names.devices.push_back(partition);
    }
  } else {
    names.devices.push_back({"", {major(st.st_rdev), minor(st.st_rdev)}, {}});
  }
  if (names.backing) {
    names.loops = LoopsBackedBy(*names.backing);
    for (const SysBlock& loop : names.loops) {
      names.devices.push_back(loop);
      for (const SysBlock& partition : PartitionsOf(loop)) names.devices.push_back(partition);
    }
  }
  return names;
}

// Where the volume is mounted under any of its names, or nothing.
std::optional<std::string> MountedWhere(const Names& names) {
  // An unreadable mount table tells of no mount; the exclusive opens still stand.
  const Result<std::vector<MountEntry>> mounts = MountTable();
  if (!mounts.ok()) return std::nullopt;
  for (const MountEntry& mount : mounts.value()) {
    for (const SysBlock& device : names.devices) {
      if (mount.major != device.number.major || mount.minor != device.number.minor) continue;
      const std::string through =
          device.name.empty() || names.paths.front() == "/dev/" + device.name
              ? ""
              : " (as /dev/" + device.name + ")";
      return "it is mounted on " + mount.mount_point + through;
    }
    // A FUSE driver mounts the file itself; the table names it as its source.
    if (mount.source.empty() || mount.source[0] != '/') continue;
    if (std::ranges::find(names.paths, Canonical(mount.source)) != names.paths.end())
      return "it is mounted on " + mount.mount_point;
  }
  return std::nullopt;
}

OpenedDevice Refused(OpenRefusal refusal, std::string reason) {
  OpenedDevice opened;
  opened.refusal = refusal;
  opened.reason = std::move(reason);
  return opened;
}

// A second run through another name of the same bytes waits for nobody: it is refused.
bool LockBytes(int fd, DeviceAccess access) {
  while (flock(fd, (access == DeviceAccess::ReadWrite ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// A block device opened by someone else, locked and measured.
OpenedDevice Taken(UniqueFd fd, const struct stat& st, DeviceAccess access) {
  if (!LockBytes(fd.get(), access))
    return Refused(OpenRefusal::Busy, "another run of kovalin is ordering it");
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (S_ISBLK(st.st_mode) && ioctl(fd.get(), BLKGETSIZE64, &size) != 0)
    return Refused(OpenRefusal::CannotOpen, std::strerror(errno));
  OpenedDevice opened;
  opened.device = std::make_unique<PosixDevice>(std::move(fd), size, std::vector<UniqueFd>{});
  return opened;
}

}  // namespace

OpenedDevice OpenVolumeDevice(const std::string& path, DeviceAccess access) {
  // The path is the user's word for the volume: a symlink to it (/dev/disk/by-id/...)
  // is followed, and what it leads to is what is opened and checked.
  const std::string target = Canonical(path);
  struct stat st {};
  if (stat(target.c_str(), &st) != 0) {
    const int error = errno;
    return Refused(error == EACCES ? OpenRefusal::NoPermission : OpenRefusal::CannotOpen,
                   std::strerror(error));
  }
  if (S_ISDIR(st.st_mode)) return Refused(OpenRefusal::Folder, "it is a folder");
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
    return Refused(OpenRefusal::NotAVolume, "it is neither an image file nor a block device");
  const Names names = NamesOf(target, st);
  if (const std::optional<std::string> mounted = MountedWhere(names))
    return Refused(OpenRefusal::InUse, *mounted);

  const int mode = access == DeviceAccess::ReadWrite ? O_RDWR : O_RDONLY;
  // The kernel refuses O_EXCL on a block device that is mounted or held, or whose
  // partition (or whole device) is.
  const int exclusive = S_ISBLK(st.st_mode) ? O_EXCL : 0;
  UniqueFd fd(open(target.c_str(), mode | exclusive | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
  if (!fd) {
    const int error = errno;
    if (error == EBUSY) {
      return Refused(OpenRefusal::Busy,
                     "another program holds the device open exclusively (another run of "
                     "kovalin, or a partition of it in use)");
    }
    return Refused(
        error == EACCES || error == EPERM ? OpenRefusal::NoPermission : OpenRefusal::CannotOpen,
        std::strerror(error));
  }
  struct stat opened_st {};
  if (fstat(fd.get(), &opened_st) != 0 || opened_st.st_mode != st.st_mode ||
      (S_ISREG(st.st_mode) ? !SameFile(opened_st, st) : opened_st.st_rdev != st.st_rdev)) {
    return Refused(OpenRefusal::CannotOpen, "it changed while it was opened");
  }

  std::vector<UniqueFd> holds;
  if (names.backing_file) {
    UniqueFd backing;
    if (!S_ISREG(st.st_mode)) {
      backing = UniqueFd(open(names.backing_file->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
      struct stat backing_st {};
      if (backing &&
          (fstat(backing.get(), &backing_st) != 0 || !SameFile(backing_st, *names.backing)))
        backing.Reset();
    }
    const int lock_fd = S_ISREG(st.st_mode) ? fd.get() : backing.get();
    if (lock_fd >= 0 && !LockBytes(lock_fd, access))
      return Refused(OpenRefusal::Busy, "another run of kovalin is ordering it");
    if (backing) holds.push_back(std::move(backing));
    // Every other loop device over the file is claimed as well: while this run holds
    // it, neither it nor a partition of it can be mounted, nor ordered by another run.
    for (const SysBlock& loop : names.loops) {
      if (names.own_whole && loop.number == *names.own_whole) continue;
      const std::string device = "/dev/" + loop.name;
      UniqueFd held(open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NOFOLLOW));
      if (!held) {
        if (errno == EBUSY) {
          return Refused(OpenRefusal::Busy, "the loop device " + device +
                                                " over it is held open exclusively (mounted, or "
                                                "another run of kovalin is ordering it)");
        }
        continue;  // no node for it here: the mount table's word stands
      }
      struct stat held_st {};
      if (fstat(held.get(), &held_st) == 0 && S_ISBLK(held_st.st_mode) &&
          major(held_st.st_rdev) == loop.number.major &&
          minor(held_st.st_rdev) == loop.number.minor)
        holds.push_back(std::move(held));
    }
  }
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (S_ISBLK(st.st_mode) && ioctl(fd.get(), BLKGETSIZE64, &size) != 0)
    return Refused(OpenRefusal::CannotOpen, std::strerror(errno));
  OpenedDevice opened;
  opened.device = std::make_unique<PosixDevice>(std::move(fd), size, std::move(holds));
  return opened;
}

OpenedDevice DeviceOfDescriptor(int fd, DeviceAccess access) {
  UniqueFd owned(fd);
  struct stat st {};
  if (fstat(owned.get(), &st) != 0) return Refused(OpenRefusal::CannotOpen, std::strerror(errno));
  if (!S_ISBLK(st.st_mode)) return Refused(OpenRefusal::NotAVolume, "it is not a block device");
  return Taken(std::move(owned), st, access);
}

OpenedDevice OpenDeviceToLook(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return Refused(OpenRefusal::CannotOpen, std::strerror(errno));
  return DeviceOfDescriptor(fd, DeviceAccess::ReadOnly);
}

}  // namespace kovalin::dos
