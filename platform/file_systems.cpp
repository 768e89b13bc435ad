// The table of file systems, a row each, and the look-ups by magic number and mount type
// that every decision about a volume goes through.
#include "platform/file_systems.h"

#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "platform/mount_table.h"

namespace kovalin::dos {
namespace {

// The kernel headers do not name these.
constexpr std::int64_t kZfsMagic = 0x2FC12FC1;    // OpenZFS
constexpr std::int64_t kNtfs3Magic = 0x7366746E;  // "ntfs", the ntfs3 driver

using Types = std::array<std::string_view, 3>;
constexpr Types kVfat{"vfat"};
constexpr Types kMsdos{"msdos"};
constexpr Types kExfat{"exfat"};
constexpr Types kFuseBlock{"fuseblk"};
// A FUSE driver that gives its subtype shows as "fuseblk.NAME" or "fuse.NAME". Neither
// mount.exfat-fuse nor ntfs-3g does: both show as a bare "fuseblk" (ntfs-3g ignores
// subtype=), so these rows are found only where a mount names its driver.
constexpr Types kExfatFuse{"fuseblk.exfat", "fuse.exfat"};
constexpr Types kNtfs3g{"fuseblk.ntfs-3g", "fuse.ntfs-3g", "fuseblk.ntfs"};
constexpr Types kFuse{"fuse"};
constexpr Types kNtfs3{"ntfs3"};
constexpr Types kBtrfs{"btrfs"};
constexpr Types kExt{"ext4", "ext3", "ext2"};
constexpr Types kTmpfs{"tmpfs"};
constexpr Types kRamfs{"ramfs"};
constexpr Types kXfs{"xfs"};
constexpr Types kF2fs{"f2fs"};
constexpr Types kZfs{"zfs"};

constexpr FileSystemFacts Fat(FileSystem system, std::span<const std::string_view> types,
                              VolumeDriver driver, LongNameSight long_names) {
  FileSystemFacts row;
  row.system = system;
  row.name = "FAT";
  row.magic = MSDOS_SUPER_MAGIC;
  row.mount_types = types;
  row.order = EntryOrder::AsMade;
  row.names = NameCase::Blind;
  row.fat_attributes = FatAttributes::Kept;
  row.access = PosixAccess::NotKept;
  row.commits = CommitOrder::TableFirst;
  // A rename leaves the file's new entry empty until its own entry is written, and its
  // two directory writes go out in either order: commits in the safe order, in batches.
  row.policy = CommitPolicy::Batched;
  row.renames = RenameCut::EntryInTwoPlaces;
  row.numbers = InodeNumbers::HandedOutAgain;
  row.repair = "fsck.fat -a";
  row.driver = driver;
  row.places = EntryPlaces::DriverCall;
  row.long_names = long_names;
  return row;
}

constexpr FileSystemFacts Exfat() {
  FileSystemFacts row;
  row.system = FileSystem::Exfat;
  row.name = "exFAT";
  row.magic = EXFAT_SUPER_MAGIC;
  row.mount_types = kExfat;
  row.order = EntryOrder::AsMade;
  row.names = NameCase::Blind;
  row.access = PosixAccess::NotKept;
  // A move between directories writes the new entry set and then deletes the old one,
  // two directory writes: a cut between them leaves the file's set in both places.
  row.renames = RenameCut::EntryInTwoPlaces;
  // Its syncs write those two blocks in block order, not in that order (exfat_file_fsync
  // syncs the whole device): a cut between them can leave the set in neither place.
  row.between_folders = FolderRename::MayLoseIt;
  row.numbers = InodeNumbers::HandedOutAgain;
  row.repair = "fsck.exfat -a";
  row.driver = VolumeDriver::Exfat;
  row.places = EntryPlaces::ReaddirOffsets;
  // A rename copies the entry set, size and first cluster included, so the new entry is
  // whole at once. But every fsync of this driver writes all the volume's dirty blocks
  // in block order (sync_blockdev), so no commit can put the entered directory before
  // the left one: a cut can find the old entries removed and the new ones not yet
  // written. Measured: a cut inside a batch of 64 renames lost all 64 files. Each
  // rename is committed as it is made, so that at most the one file in flight is
  // exposed, by one sync of the directory it entered: that writes the directory's own
  // entry first (its size, when it grew for the new set), then every dirty block; a
  // sync of the file or of the left directory after it would add only a flush.
  row.policy = CommitPolicy::PerMoveWholeVolume;
  return row;
}

// Every FUSE file system looks alike to statfs: exFAT's (in order on disk, listed newest
// first while mounted) decides the facts. A pattern that matches a little more on
// another FUSE volume only leaves an entry more where it is.
constexpr FileSystemFacts Fuse(FileSystem system, std::string_view name,
                               std::span<const std::string_view> types, VolumeDriver driver,
                               EntryPlaces places) {
  FileSystemFacts row;
  row.system = system;
  row.name = name;
  row.magic = FUSE_SUPER_MAGIC;
  row.mount_types = types;
  row.order = EntryOrder::AsMade;
  row.names = NameCase::Blind;
  row.access = PosixAccess::NotKept;
  row.times = TimeSetting::BothGiven;
  row.listing = MountedListing::NewestFirst;
  row.numbers = InodeNumbers::HandedOutAgain;
  row.driver = driver;
  row.places = places;
  return row;
}

// A volume with POSIX owners and modes. `policy`: JournalOrdered where the journal
// makes a rename atomic and commits its transactions in order, so that a cut leaves a
// prefix of the renames.
constexpr FileSystemFacts Posix(FileSystem system, std::string_view name, std::int64_t magic,
                                std::span<const std::string_view> types, EntryOrder order,
                                CommitPolicy policy = CommitPolicy::PerMove) {
  FileSystemFacts row;
  row.policy = policy;
  row.system = system;
  row.name = name;
  row.magic = magic;
  row.mount_types = types;
  row.order = order;
  return row;
}

// The first row of each magic number is the one statfs alone finds.
constexpr std::array kTable{
    Fat(FileSystem::Vfat, kVfat, VolumeDriver::Vfat, LongNameSight::Seen),
    Fat(FileSystem::Msdos, kMsdos, VolumeDriver::Msdos, LongNameSight::Unseen),
    Exfat(),
    Fuse(FileSystem::FuseBlock, "FUSE", kFuseBlock, VolumeDriver::Other,
         EntryPlaces::DeviceMaybeExfat),
    Fuse(FileSystem::ExfatFuse, "exFAT", kExfatFuse, VolumeDriver::Exfat, EntryPlaces::ExfatDevice),
    Fuse(FileSystem::Ntfs3g, "NTFS", kNtfs3g, VolumeDriver::Other, EntryPlaces::Nowhere),
    Fuse(FileSystem::Fuse, "FUSE", kFuse, VolumeDriver::Other, EntryPlaces::Nowhere),
    // Not judged yet: a run goes ahead and checks the order afterwards.
    Posix(FileSystem::Ntfs3, "NTFS", kNtfs3Magic, kNtfs3, EntryOrder::Unknown),
    Posix(FileSystem::Btrfs, "btrfs", BTRFS_SUPER_MAGIC, kBtrfs, EntryOrder::AsMade,
          CommitPolicy::JournalOrdered),
    Posix(FileSystem::Ext, "ext4", EXT4_SUPER_MAGIC, kExt, EntryOrder::ByHashUnlessInPlace,
          CommitPolicy::JournalOrdered),
    Posix(FileSystem::Tmpfs, "tmpfs", TMPFS_MAGIC, kTmpfs, EntryOrder::NewestFirst),
    Posix(FileSystem::Ramfs, "ramfs", RAMFS_MAGIC, kRamfs, EntryOrder::NewestFirst),
    Posix(FileSystem::Xfs, "xfs", XFS_SUPER_MAGIC, kXfs, EntryOrder::OwnLayout,
          CommitPolicy::JournalOrdered),
    Posix(FileSystem::F2fs, "f2fs", F2FS_SUPER_MAGIC, kF2fs, EntryOrder::OwnLayout),
    Posix(FileSystem::Zfs, "zfs", kZfsMagic, kZfs, EntryOrder::OwnLayout),
    Posix(FileSystem::Other, "this file system", 0, {}, EntryOrder::Unknown),
};

constexpr const FileSystemFacts& kOther = kTable.back();

bool Names(const FileSystemFacts& row, std::string_view mount_type) {
  for (const std::string_view type : row.mount_types) {
    if (!type.empty() && type == mount_type) return true;
  }
  return false;
}

}  // namespace

std::span<const FileSystemFacts> FileSystemTable() { return kTable; }

const FileSystemFacts& FactsOf(FileSystem system) {
  for (const FileSystemFacts& row : kTable) {
    if (row.system == system) return row;
  }
  return kOther;
}

const FileSystemFacts& FactsOfMagic(std::int64_t magic) {
  for (const FileSystemFacts& row : kTable) {
    if (row.magic == magic && row.system != FileSystem::Other) return row;
  }
  return kOther;
}

const FileSystemFacts& FactsOfMount(std::string_view mount_type, std::string_view source) {
  // exfat-fuse names no subtype; a device named for it is the one hint.
  if (mount_type == "fuseblk" && source.find("exfat") != std::string_view::npos) {
    return FactsOf(FileSystem::ExfatFuse);
  }
  for (const FileSystemFacts& row : kTable) {
    if (Names(row, mount_type)) return row;
  }
  if (mount_type.starts_with("fuse.") || mount_type.starts_with("fuseblk."))
    return FactsOf(FileSystem::Fuse);
  return kOther;
}

std::string_view FileSystemName(FileSystem system) { return FactsOf(system).name; }

const FileSystemFacts* FileSystemOf(int fd) {
  struct statfs volume {};
  if (fstatfs(fd, &volume) != 0) return nullptr;
  return &FactsOfMagic(static_cast<std::int64_t>(volume.f_type));
}

const FileSystemFacts* CurrentFileSystem() {
  struct statfs volume {};
  if (statfs(".", &volume) != 0) return nullptr;
  return &FactsOfMagic(static_cast<std::int64_t>(volume.f_type));
}

FolderRename FolderRenameHere() {
  const FileSystemFacts* const facts = CurrentFileSystem();
  return facts != nullptr ? facts->between_folders : FolderRename::KeepsOne;
}

Journal JournalOfExtOptions(std::string_view text) {
  if (text.empty()) return Journal::CannotTell;
  for (const std::string_view line : SplitAt(text, '\n')) {
    if (line.starts_with("data=")) return Journal::Loaded;
  }
  return Journal::None;
}

Journal ExtJournalOfDevice(unsigned major, unsigned minor) {
  // /sys/dev/block/MAJOR:MINOR links to the device's folder, named as the kernel names
  // the volume in /proc/fs/ext4.
  const std::string link = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  std::array<char, 512> target{};
  const ssize_t length = readlink(link.c_str(), target.data(), target.size() - 1);
  if (length <= 0) return Journal::CannotTell;
  const std::string_view path(target.data(), static_cast<std::size_t>(length));
  const std::string_view device = path.substr(path.rfind('/') + 1);
  if (device.empty() || device == "." || device == "..") return Journal::CannotTell;
  const std::string options = "/proc/fs/ext4/" + std::string(device) + "/options";
  std::FILE* const file = std::fopen(options.c_str(), "re");
  if (file == nullptr) return Journal::CannotTell;
  std::string text;
  std::array<char, 4096> chunk{};
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0 && text.size() < 65536)
    text.append(chunk.data(), got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? Journal::CannotTell : JournalOfExtOptions(text);
}

CommitPolicy PolicyOfMount(const FileSystemFacts& row, std::string_view mount_type,
                           std::string_view options, Journal journal) {
  if (row.system == FileSystem::Ext && (mount_type == "ext2" || journal != Journal::Loaded)) {
    return CommitPolicy::PerMove;
  }
  if (row.policy == CommitPolicy::Batched && mount_type == "vfat") {
    for (const std::string_view option : SplitAt(options, ',')) {
      if (option == "sync" || option == "dirsync") return CommitPolicy::DriverOrdered;
    }
  }
  return row.policy;
}

}  // namespace kovalin::dos
