#pragma once
// A volume as a run of bytes: an image file or an unmounted block device. The image
// mode reads, writes and flushes through this and nothing else, so that a recording
// device can stand in for the disk and a test can cut the power after any write.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kovalin::dos {

class BlockDevice {
 public:
  virtual ~BlockDevice() = default;
  virtual std::uint64_t Size() const = 0;
  // Each call is all or nothing for the caller; `Error()` says why it failed.
  virtual bool Read(std::uint64_t offset, std::span<std::byte> out) = 0;
  virtual bool Write(std::uint64_t offset, std::span<const std::byte> data) = 0;
  // Everything written so far is on the medium when this returns true.
  virtual bool Flush() = 0;
  virtual std::string Error() const = 0;
};

enum class DeviceAccess { ReadOnly, ReadWrite };

enum class OpenRefusal {
  None,
  CannotOpen,    // missing, no permission, ...
  InUse,         // mounted: the device, a partition of it, or a loop device over the image
  Busy,          // another run of kovalin holds it, or a program holds it open exclusively
  NotAVolume,    // neither a regular file nor a block device
  NoPermission,  // the user may not open it (a device that is root's)
  Folder,        // a folder: perhaps the mount point of the very volume meant
};

struct OpenedDevice {
  std::unique_ptr<BlockDevice> device;
  OpenRefusal refusal = OpenRefusal::None;
  std::string reason;  // for a refusal: the cause in the system's or our words
};

// Opens PATH (a symlink is followed) for the image mode, one run per volume whatever
// name its bytes go by. The bytes are an image file or a block device; where a block
// device is a loop device (or a partition of one) its backing file holds them. The
// volume is refused while the mount table names any device over those bytes (the
// device or a partition of it, every loop device backed by the image file and its
// partitions) or a FUSE mount of the file. Held until the device is destroyed: a block
// device opened with O_EXCL (which the kernel refuses while it or a partition of it is
// mounted or claimed), every other loop device over the bytes opened the same way (so
// nobody mounts one meanwhile), and a lock on the backing file against a second run
// through any of its names.
OpenedDevice OpenVolumeDevice(const std::string& path, DeviceAccess access);

// A block device opened by someone else (the desktop's disk service hands one over),
// taken as it is: locked against a second run like an image, its size asked of the
// kernel. `fd` is closed with the device.
OpenedDevice DeviceOfDescriptor(int fd, DeviceAccess access);

// A block device opened to read while it may be mounted: for a look at what a mounted
// volume holds once its file system is synced, never to write.
OpenedDevice OpenDeviceToLook(const std::string& path);

}  // namespace kovalin::dos
