#pragma once
// The desktop's disk service (udisks2 on the system bus): what kovalin asks of it to
// take a mounted stick off its mount, open its device and give it back. It lives in a
// module of its own with GLib behind it, loaded only by a run under --unmount or
// --eject. This header is the whole of what the program and the module share.
#include <memory>
#include <string>

namespace kovalin::udisks {

// The module and the program agree on this number, or the module is not used.
inline constexpr int kInterfaceVersion = 1;

// The entry point the module exports.
inline constexpr const char* kEntryPoint = "kovalin_udisks_services";

// How a request ended.
enum class Fault {
  None,
  NoService,      // no system bus, no udisks on it, or it does not know the device
  NotAuthorized,  // polkit refused (or the password was not given)
  Busy,           // the file system is in use
  Failed,         // anything else; the message says what
};

struct Answer {
  Fault fault = Fault::None;
  std::string message;  // for a fault: the service's own words
  bool ok() const { return fault == Fault::None; }
};

// One connection to the system bus, about one block device ("/dev/sdb1").
class [[gnu::visibility("default")]] Stick {
 public:
  virtual ~Stick() = default;
  // Filesystem.Unmount: no password for the user who mounted it.
  virtual Answer Unmount() = 0;
  // Block.OpenDevice with O_EXCL when `exclusive`; polkit decides, and a desktop's agent
  // may ask for a password. `fd` is the descriptor handed back, the caller's to close.
  virtual Answer OpenDevice(bool writable, bool exclusive, int& fd) = 0;
  // Filesystem.Mount, as the desktop mounts it; `where` is the mount point.
  virtual Answer Mount(std::string & where) = 0;
  // Drive.PowerOff of the drive that holds the device.
  virtual Answer PowerOff() = 0;
};

class [[gnu::visibility("default")]] Services {
 public:
  // Connects to the system bus and finds `device` among udisks' block devices. Null
  // with `answer` set when that cannot be done.
  virtual std::unique_ptr<Stick> Find(const std::string& device, Answer& answer) const = 0;

 protected:
  ~Services() = default;
};

// The signature of kEntryPoint: the module's services for `interface_version`, or null
// when the module was built for another.
using EntryPoint = const Services* (*)(int interface_version);

}  // namespace kovalin::udisks
