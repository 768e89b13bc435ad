// --unmount and --eject carried out: the stick taken off its mount through the disk service
// or the system's own call, ordered by the image engine, then mounted again or powered off.
#include "driver/unmount_run.h"

#include <unistd.h>

#include <memory>
#include <optional>

#include "driver/exit_code.h"
#include "driver/image_run.h"
#include "driver/output.h"
#include "image/memory_device.h"
#include "kovalin_install_paths.h"
#include "platform/block_device.h"
#include "platform/loaded_module.h"
#include "platform/process.h"
#include "platform/run_signals.h"
#include "platform/udisks/services.h"
#include "platform/volume.h"

namespace kovalin {
namespace {

// Who takes the stick off its mount and gives it back.
enum class Way {
  DiskService,  // udisks2, as the desktop's file manager does: polkit decides
  System,       // root: umount(2) and mount(2) with the mount's own options
};

// Why the service could not be reached, or the services.
Expected<const udisks::Services*, std::string> LoadDiskService() {
  const std::string directory = dos::ExecutableDirectory();
  if (directory.empty() || directory.front() != '/')
    return std::string("kovalin's folder is unknown");
  const std::string path = directory + "/" + KOVALIN_UDISKS_MODULE_FROM_BIN;
  const dos::ModuleSymbol found = dos::LoadModuleSymbol(path, udisks::kEntryPoint);
  if (found.refusal.refused())
    return "the module '" + path + "' cannot be loaded: " + found.refusal.reason;
  // A data pointer to a function: POSIX makes dlsym's answer convertible.
  const auto entry = reinterpret_cast<udisks::EntryPoint>(const_cast<void*>(found.address));
  const udisks::Services* services = entry(udisks::kInterfaceVersion);
  if (services == nullptr)
    return "the module '" + path + "' was built for another version of kovalin";
  return services;
}

// The stick in hand: its mount as it was, and the way it is taken off and given back.
class Stick {
 public:
  Stick(dos::MountEntry mount, std::unique_ptr<udisks::Stick> service)
      : mount_(std::move(mount)),
        service_(std::move(service)),
        way_(service_ ? Way::DiskService : Way::System) {}

  Way way() const { return way_; }
  const std::string& device() const { return mount_.source; }
  const std::string& mount_point() const { return mount_.mount_point; }

  // How an unmount ended, and the service's or the system's words where it failed.
  enum class Unmounted { Done, Busy, Failed };
  struct UnmountAnswer {
    Unmounted end = Unmounted::Done;
    std::string why;
  };
  UnmountAnswer Unmount() {
    if (service_) {
      const udisks::Answer answer = service_->Unmount();
      if (answer.ok()) return {};
      return {answer.fault == udisks::Fault::Busy ? Unmounted::Busy : Unmounted::Failed,
              answer.message};
    }
    const dos::StickResult<std::monostate> done = dos::UnmountFileSystem(mount_.mount_point);
    if (done.ok()) return {};
    return {done.error().host_errno == EBUSY ? Unmounted::Busy : Unmounted::Failed,
            done.error().reason};
  }

  // Opens the device: to write, alone, once it is unmounted; or only to look (which is
  // also how the disk service is asked for leave before anything is done).
  dos::OpenedDevice Open(dos::DeviceAccess access) {
    const bool writes = access == dos::DeviceAccess::ReadWrite;
    if (!service_) {
      return writes ? dos::OpenVolumeDevice(mount_.source, access)
                    : dos::OpenDeviceToLook(mount_.source);
    }
    int fd = -1;
    const udisks::Answer answer = service_->OpenDevice(writes, writes, fd);
    if (!answer.ok()) {
      dos::OpenedDevice refused;
      // polkit's refusal is the user's want of permission.
      refused.refusal = answer.fault == udisks::Fault::NotAuthorized
                            ? dos::OpenRefusal::NoPermission
                            : dos::OpenRefusal::CannotOpen;
      refused.reason = answer.message;
      return refused;
    }
    return dos::DeviceOfDescriptor(fd, access);
  }

  // Where it is mounted again, or why it is not.
  Expected<std::string, dos::StickError> MountAgain() {
    if (service_) {
      std::string where;
      const udisks::Answer answer = service_->Mount(where);
      if (!answer.ok()) return dos::StickError{answer.message, 0};
      return where;
    }
    const dos::StickResult<std::monostate> done = dos::MountFileSystem(mount_);
    KOVALIN_TRY(done);
    return mount_.mount_point;
  }

  // Whether the drive was powered off, and why not. Root's run asks the service where
  // one runs; without it an unmounted, flushed stick is as safe to pull.
  struct PowerOffAnswer {
    bool done = false;
    std::string why_not;  // empty where no service was there to ask
  };
  PowerOffAnswer PowerOff() {
    if (!service_) {
      const auto services = LoadDiskService();
      udisks::Answer found;
      if (services.ok()) service_ = services.value()->Find(mount_.source, found);
      if (!service_) return {};
    }
    const udisks::Answer answer = service_->PowerOff();
    return {answer.ok(), answer.message};
  }

 private:
  dos::MountEntry mount_;
  std::unique_ptr<udisks::Stick> service_;
  Way way_;
};

int ExitCodeOfRefusal(image::Refused refused) {
  switch (refused) {
    case image::Refused::InUse: return Code(Exit::ImageInUse);
    case image::Refused::NotAVolume: return Code(Exit::NotAVolume);
    case image::Refused::BadVolume:
    case image::Refused::StaleJournal: return Code(Exit::BadVolume);
    case image::Refused::Dirty: return Code(Exit::DirtyVolume);
    case image::Refused::NoRoom: return Code(Exit::NoJournalRoom);
    case image::Refused::NotFound: return Code(Exit::Usage);
    case image::Refused::Io: return Code(RuntimeError::DeviceIoError);
  }
  return 1;
}

// Whether the volume on `device` is whole as it stands: no journal waits to be written
// out. Asked of the engine itself, on a copy in memory.
bool Whole(dos::BlockDevice& device, const CommandLine& line, const RunOptions& options) {
  image::OverlayDevice overlay(device);
  CommandLine look = line;
  look.action = Action::List;
  const image::Checked<image::ImageReport> report = OrderImageAsAsked(overlay, look, options);
  return report.ok() && !report.value().completed_interrupted;
}

// The end of a run that failed once the stick was off its mount: mounted again when it
// is whole, left unmounted when a journal still has to be written out.
int AfterFailure(Stick& stick, std::unique_ptr<dos::BlockDevice> device, const std::string& cause,
                 int code, bool whole) {
  device.reset();
  const std::string head = "kovalin: " + stick.device() + ": " + cause;
  if (!whole) {
    WriteError(head + "; the stick is left unmounted, its order half made: kovalin --image=" +
               stick.device() + " (as root) completes it from its journal before it is mounted\n");
    return Code(Exit::LeftUnmounted);
  }
  const Expected<std::string, dos::StickError> where = stick.MountAgain();
  if (!where.ok()) {
    WriteError(head + "; the stick is whole but left unmounted: it cannot be mounted again (" +
               where.error().reason + ")\n");
    return Code(Exit::LeftUnmounted);
  }
  WriteError(head + "; the stick is whole and mounted again on " + where.value() + "\n");
  return code;
}

// The desktop's agent may ask for a password: the line before says why.
void TellAsking(const Stick& stick, dos::DeviceAccess access) {
  WriteError(std::string("kovalin: asking the system for leave to ") +
             (access == dos::DeviceAccess::ReadWrite ? "write to " : "read ") + stick.device() +
             " (udisks); the desktop may ask for your password\n");
}

// --dry-run and --list: the device as the mount has written it, read through a copy in
// memory; the stick stays mounted.
int Look(Stick& stick, const CommandLine& line, const RunOptions& options) {
  if (const auto synced = dos::SyncFileSystem(stick.mount_point()); !synced.ok()) {
    WriteError("kovalin: " + stick.mount_point() + " cannot be synced: " + synced.error().reason +
               "\n");
    return Code(Exit::NotUnmounted);
  }
  if (stick.way() == Way::DiskService) TellAsking(stick, dos::DeviceAccess::ReadOnly);
  dos::OpenedDevice opened = stick.Open(dos::DeviceAccess::ReadOnly);
  if (opened.refusal != dos::OpenRefusal::None) {
    WriteError("kovalin: " +
               std::string(opened.refusal == dos::OpenRefusal::NoPermission ? "not allowed to open "
                                                                            : "cannot open ") +
               stick.device() + ": " + opened.reason + "; nothing was changed\n");
    return Code(Exit::NotUnmounted);
  }
  image::OverlayDevice overlay(*opened.device);
  const image::Checked<image::ImageReport> report =
      OrderImageAsAsked(overlay, line, options, image::DirtyMarks::Expected);
  if (!report.ok()) {
    WriteError("kovalin: " + stick.device() + ": " + report.error().line +
               "; nothing was written\n");
    return ExitCodeOfRefusal(report.error().kind);
  }
  return WriteOut(ImageListing(report.value(), line));
}

std::string Refused(const std::string& what) {
  return "kovalin: " + what + "; nothing was changed\n";
}

}  // namespace

std::string HoldersText(const std::vector<dos::Holder>& holders) {
  std::string text;
  for (const dos::Holder& holder : holders) {
    if (!text.empty()) text += ", ";
    text += holder.name + " (pid " + std::to_string(holder.pid) + ", " + holder.how + ")";
  }
  return text;
}

bool StickMount(const dos::MountEntry& mount) {
  const bool fat = mount.fs_type == "vfat" || mount.fs_type == "msdos" || mount.fs_type == "exfat";
  return fat && mount.source.starts_with("/dev/");
}

int RunUnmounted(const CommandLine& line, const RunOptions& options) {
  const std::string& directory = *line.directory;
  const dos::StickResult<dos::MountedFolder> found = dos::MountedFolderOf(directory);
  if (!found.ok()) {
    WriteError("kovalin: cannot find the stick of '" + directory + "': " + found.error().reason +
               "\n");
    return Code(Exit::Usage);
  }
  const dos::MountEntry& mount = found.value().mount;
  if (!StickMount(mount)) {
    WriteError(Refused("'" + directory + "' is on " + mount.fs_type + " (" + mount.source +
                       "), not on a FAT or exFAT volume of a device: --unmount takes a stick "
                       "or card the kernel mounted"));
    return Code(Exit::NotAVolume);
  }
  // The run's own folder would keep the stick busy.
  (void)dos::EnterDirectory("/");
  if (const auto holders = dos::ProcessesHolding(mount.major, mount.minor); !holders.empty()) {
    WriteError(Refused(mount.mount_point + " is in use by " + HoldersText(holders) +
                       ": close those files and folders, then run kovalin again"));
    return Code(Exit::VolumeBusy);
  }

  std::unique_ptr<udisks::Stick> service;
  if (geteuid() != 0) {
    const auto services = LoadDiskService();
    udisks::Answer answer;
    if (services.ok()) service = services.value()->Find(mount.source, answer);
    if (!service) {
      WriteError(Refused("--unmount needs the desktop's disk service (udisks2) or root: " +
                         (services.ok() ? answer.message : services.error())));
      return Code(Exit::NotUnmounted);
    }
  }
  Stick stick(mount, std::move(service));
  CommandLine inside = line;
  inside.directory = found.value().folder;
  inside.partition = 0;
  if (line.action != Action::Run) return Look(stick, inside, options);

  // Once the stick is off its mount the run goes to its end, which mounts it again:
  // Ctrl-C and SIGTERM only ask for a stop, which is taken before the unmount alone.
  const dos::RunSignals signals(dos::BreakAnswer::Stops);
  // Leave is asked before anything is done, so that a refusal changes nothing; the
  // service keeps it for the open that follows the unmount.
  if (stick.way() == Way::DiskService) {
    TellAsking(stick, dos::DeviceAccess::ReadWrite);
    dos::OpenedDevice asked = stick.Open(dos::DeviceAccess::ReadOnly);
    if (asked.refusal != dos::OpenRefusal::None) {
      WriteError(Refused(
          std::string(asked.refusal == dos::OpenRefusal::NoPermission ? "not allowed" : "unable") +
          " to open " + stick.device() + " (" + asked.reason + "); the stick is still mounted on " +
          mount.mount_point));
      return Code(Exit::NotUnmounted);
    }
  }
  if (dos::StopRequested()) {
    WriteError(Refused("stopped before the stick was unmounted"));
    return Code(Exit::Stopped);
  }
  if (const Stick::UnmountAnswer unmounted = stick.Unmount();
      unmounted.end != Stick::Unmounted::Done) {
    const bool busy = unmounted.end == Stick::Unmounted::Busy;
    const auto holders = dos::ProcessesHolding(mount.major, mount.minor);
    // Another user's programs are not this user's to see in /proc.
    const std::string by = !holders.empty() ? " by " + HoldersText(holders)
                           : busy           ? " by a program this user cannot see"
                                            : "";
    WriteError(Refused(mount.mount_point + (busy ? " is in use" : " cannot be unmounted") + by +
                       " (" + unmounted.why + ")"));
    return Code(busy ? Exit::VolumeBusy : Exit::NotUnmounted);
  }

  // From here on the stick is off its mount: every end says in what state it is.
  dos::OpenedDevice opened = stick.Open(dos::DeviceAccess::ReadWrite);
  if (opened.refusal != dos::OpenRefusal::None) {
    return AfterFailure(stick, nullptr, "cannot be opened to write (" + opened.reason + ")",
                        Code(Exit::NotUnmounted), true);
  }
  std::unique_ptr<dos::BlockDevice> device = std::move(opened.device);
  image::Checked<image::ImageReport> report = OrderImageAsAsked(*device, inside, options);
  // A write that failed may not fail again: the next run writes the journal out first.
  const bool retried = !report.ok() && report.error().kind == image::Refused::Io;
  if (retried) report = OrderImageAsAsked(*device, inside, options);
  if (!report.ok()) {
    const image::Refusal& refusal = report.error();
    const bool whole = refusal.kind != image::Refused::Io || Whole(*device, inside, options);
    return AfterFailure(stick, std::move(device), refusal.line, ExitCodeOfRefusal(refusal.kind),
                        whole);
  }
  // The journal the retry wrote out is this run's own.
  if (report.value().completed_interrupted && !retried) {
    WriteError("kovalin: " + stick.device() +
               ": completed the ordering that an interrupted run had begun\n");
  }
  // The service mounts nothing the run still holds open.
  device.reset();
  if (line.stick_end == StickEnd::PowerOff) {
    const Stick::PowerOffAnswer off = stick.PowerOff();
    if (off.done) {
      WriteError("kovalin: " + stick.device() +
                 " is ordered and powered off: the stick can be pulled\n");
    } else {
      WriteError("kovalin: " + stick.device() +
                 " is ordered and unmounted, everything written: the stick can be pulled" +
                 (off.why_not.empty() ? "" : " (it was not powered off: " + off.why_not + ")") +
                 "\n");
    }
    return Code(Exit::Done);
  }
  const Expected<std::string, dos::StickError> where = stick.MountAgain();
  if (!where.ok()) {
    WriteError("kovalin: " + stick.device() + " is ordered, but it cannot be mounted again (" +
               where.error().reason + "); the stick can be pulled\n");
    return Code(Exit::LeftUnmounted);
  }
  WriteError("kovalin: " + stick.device() + " is ordered and mounted again on " + where.value() +
             "\n");
  return Code(Exit::Done);
}

}  // namespace kovalin
