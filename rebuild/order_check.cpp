// The look after the passes: whether the file system now lists the moved files in table
// order, and the line that says so or names those out of place.
#include "rebuild/order_check.h"

#include "platform/file_systems.h"
#include "platform/directory_slots.h"
#include "platform/files.h"
#include "platform/mount_table.h"
#include "platform/volume.h"
#include "rebuild/names.h"
#include "rebuild/notes.h"
#include "rebuild/placement.h"

namespace kovalin::rebuild {

namespace {

std::optional<std::vector<std::string>> ListedNamesOnDisk() {
  const dos::Result<dos::VolumeFacts> volume = dos::ExamineCurrentDirectory();
  if (!volume.ok() ||
      dos::FactsOf(volume.value().system).listing != dos::MountedListing::AsOnDisk) {
    return std::nullopt;
  }
  const auto listed = dos::ListDirectory("");
  if (!listed.ok()) return std::nullopt;
  std::vector<std::string> names;
  for (const dos::DirectoryEntry& entry : listed.value()) {
    if (entry.kind != dos::EntryKind::Other) names.push_back(entry.name);
  }
  return names;
}

}  // namespace

std::optional<std::vector<std::string>> NamesOnDisk(const Placer& placer) {
  // exFAT through FUSE lists the newest first; its device shows the order itself.
  if (placer.active() && placer.driver() == dos::VolumeDriver::Exfat) return placer.OrderAsRead();
  return ListedNamesOnDisk();
}

std::optional<std::vector<std::string>> NamesOnDisk() {
  // The FAT drivers list in the order on disk: their placer, whose scan may ask the
  // driver at each entry, would tell nothing more.
  const dos::Result<dos::MountOptions> mount = dos::CurrentMountOptions();
  if (mount.ok() && (mount.value().driver == dos::VolumeDriver::Vfat ||
                     mount.value().driver == dos::VolumeDriver::Msdos)) {
    return ListedNamesOnDisk();
  }
  return NamesOnDisk(Placer());
}

std::string_view AlreadyInOrderLine() { return "already in order on disk; nothing moves"; }

OrderSeen CheckOrder(Notes& notes, const std::vector<std::string>& expected, const Placer& placer) {
  if (expected.empty()) return OrderSeen::InOrder;
  const auto listed = dos::ListDirectory("");
  if (!listed.ok()) {
    notes.Add("the directory cannot be listed after the run, so its order could not be checked");
    return OrderSeen::OutOfOrder;
  }
  std::vector<std::string> files;
  for (const dos::DirectoryEntry& entry : listed.value()) {
    // Folders too: an ordering that moved them expects them in their places.
    if (entry.kind != dos::EntryKind::Other) files.push_back(entry.name);
  }
  // exFAT through FUSE lists the newest first; its device shows the order itself.
  if (placer.active() && placer.driver() == dos::VolumeDriver::Exfat) files = placer.OnDiskOrder();
  if (ListedInOrder(files, expected)) return OrderSeen::InOrder;
  // tmpfs always, and exFAT through FUSE while mounted, list the newest entry first:
  // the listing tells nothing of the order on disk.
  if (!placer.active() &&
      ListedInOrder(std::vector<std::string>(files.rbegin(), files.rend()), expected)) {
    const dos::Result<dos::VolumeFacts> volume = dos::ExamineCurrentDirectory();
    if (volume.ok() &&
        dos::FactsOf(volume.value().system).listing == dos::MountedListing::NewestFirst) {
      // Without the places, gaps were not filled: the order on disk is not known, and
      // only the unmounted way reads and writes the entries themselves.
      if (!placer.blindness().empty()) {
        const dos::Result<dos::MountEntry> mount = dos::MountOfCurrentDirectory();
        const std::string device = mount.ok() ? mount.value().source : "DEVICE";
        notes.Add(
            "the order on disk cannot be checked: this driver lists the newest files first while "
            "the volume is mounted and the places of the entries could not be read, so some "
            "files may stand out of order; for the exact order run kovalin --unmount " +
            Printable(dos::CurrentDirectoryName()) + " (or, unmounted, kovalin --image=" +
            Printable(device) + " as a user who may read it)");
        return OrderSeen::Unverified;
      }
      notes.Add(
          "the order is set on disk; this driver lists the newest files first while the "
          "volume is mounted, so it shows after the volume is mounted again");
    } else {
      notes.Add(
          "this file system lists the newest files first whatever their order, so the "
          "directory is not sorted; nothing more was changed");
      return OrderSeen::OutOfOrder;
    }
    return OrderSeen::CannotTell;
  }
  // Each file out of place is named, up to a screenful.
  constexpr std::size_t kNamedAtMost = 20;
  const std::vector<std::string> misplaced = OutOfOrder(files, expected);
  for (std::size_t k = 0; k < misplaced.size() && k < kNamedAtMost; ++k) {
    notes.Add(Printable(misplaced[k]) + " is not where the table order puts it");
  }
  if (misplaced.size() > kNamedAtMost) {
    notes.Add("and " + std::to_string(misplaced.size() - kNamedAtMost) +
              " more files are out of table order");
  }
  if (placer.active()) {
    // FAT lists in on-disk order: the order is wrong on the disk itself, and the
    // driver's first-fit rule is what placed it.
    notes.Add(placer.unfilled().empty()
                  ? "the driver did not put these files where its rule of the first free entries "
                    "says; nothing more was changed"
                  : "gaps of free entries in front of them could not be filled (named above); "
                    "nothing more was changed");
    return OrderSeen::OutOfOrder;
  }
  if (!placer.blindness().empty()) {
    notes.Add(
        "the places of the entries could not be read, so gaps in front of these files "
        "could not be filled; nothing more was changed");
    return OrderSeen::OutOfOrder;
  }
  // Only a file system that keeps an order of its own is said to.
  const dos::Result<dos::VolumeFacts> volume = dos::ExamineCurrentDirectory();
  if (volume.ok() && dos::FactsOf(volume.value().system).order == dos::EntryOrder::AsMade) {
    notes.Add(
        "the driver does not list the files in the order they were written back; nothing more was "
        "changed");
    return OrderSeen::OutOfOrder;
  }
  notes.Add(
      "this file system does not list the files in the order they were written back "
      "(it keeps an order of its own), so the directory is not sorted; nothing more was changed");
  return OrderSeen::OutOfOrder;
}

}  // namespace kovalin::rebuild
