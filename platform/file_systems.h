#pragma once
// What each file system is known to do, one row each: how it is recognised (statfs's
// f_type and the mount table's type) and every fact a decision of the program rests on.
// Whatever asks "which file system is this?" asks this table; a new file system is one
// row here and one row in its test.
#include <cstdint>
#include <span>
#include <string_view>

namespace kovalin::dos {

// One per row.
enum class FileSystem : std::uint8_t {
  Vfat,       // the kernel's FAT driver with long names
  Msdos,      // the kernel's FAT driver without them
  Exfat,      // the kernel's own exFAT driver
  FuseBlock,  // a FUSE file system on a block device ("fuseblk"): exfat-fuse or ntfs-3g
  ExfatFuse,  // mount.exfat-fuse, where the mount table names it
  Ntfs3g,     // ntfs-3g, where the mount table names it
  Fuse,       // any other FUSE file system
  Ntfs3,      // the kernel's ntfs3 driver
  Btrfs,
  Ext,  // ext2, ext3 and ext4 share one magic number
  Tmpfs,
  Ramfs,
  Xfs,
  F2fs,
  Zfs,
  Other,  // not in the table
};

// How the file system orders a directory's entries.
enum class EntryOrder : std::uint8_t {
  AsMade,               // in the order they were made: ordering them changes the listing
  ByHashUnlessInPlace,  // ext: by name hash, unless the directory is read in place
  NewestFirst,          // the newest entry first, whatever was done
  OwnLayout,            // an order of its own (a B-tree, a hash)
  Unknown,              // not known: a run goes ahead and checks the order afterwards
};

// Whether names compare case-blind (a pattern matches either case).
enum class NameCase : std::uint8_t { Exact, Blind };

// Whether an entry has a FAT attribute byte to read (FAT_IOCTL_GET_ATTRIBUTES).
enum class FatAttributes : std::uint8_t { None, Kept };

// Whether owners and permission bits are kept per file. Where they are not (FAT, exFAT,
// FUSE volumes, which show one owner and mode for all) a copy is made as DOS makes it.
enum class PosixAccess : std::uint8_t { NotKept, Kept };

// What a commit must do first. The FAT driver writes a file's entry before the table
// that marks its clusters in use: there the whole volume goes out first.
enum class CommitOrder : std::uint8_t { AsTheDriverWrites, TableFirst };

// How often a run's renames are made durable. A copy is committed before its source is
// deleted under every policy.
enum class CommitPolicy : std::uint8_t {
  PerMove,             // every rename is committed as it is made
  PerMoveWholeVolume,  // the same by one sync of the entered directory: the driver's every sync
                       // writes the whole volume
  Batched,  // a batch of renames, then each renamed file, the entered directory, the left one
  JournalOrdered,  // the journal makes each rename atomic and keeps them in order: a sync at the
                   // end
  DriverOrdered,   // the driver writes each rename in the safe order itself (FAT mounted dirsync)
};

// What a rename may leave behind when it is cut: on FAT it is two directory writes,
// so one file's entry may be in both places.
enum class RenameCut : std::uint8_t { OneEntry, EntryInTwoPlaces };

// Whether a rename between two folders keeps the entry in at least one of them through
// a power cut. The kernel's exFAT driver writes the new entry set and the old one's
// deletion at its every sync in block order, whichever comes first on the disk: a cut
// between the two writes can leave the entry in neither folder. There only a copy,
// committed before its source is deleted, moves a file safely, and a folder not at all.
enum class FolderRename : std::uint8_t { KeepsOne, MayLoseIt };

// How a date is set: some drivers (exFAT through FUSE) ignore a time set with either
// half left out, so the access time is passed as it stands.
enum class TimeSetting : std::uint8_t { AccessOmitted, BothGiven };

// What the listing shows while the volume is mounted: the order on disk, or the newest
// first whatever the disk holds (exFAT through FUSE).
enum class MountedListing : std::uint8_t { AsOnDisk, NewestFirst };

// Whether a file keeps its inode number while nothing holds it open. The FAT and exFAT
// drivers number an inode as they read it in (iunique), and FUSE's library numbers a
// node as it is looked up: a file the kernel drops from its cache and reads back has a
// new number. There two looks at a name taken while no handle held the file can show
// one file under two numbers.
enum class InodeNumbers : std::uint8_t { Kept, HandedOutAgain };

// Which driver keeps the directory's slots, for where a re-created entry lands.
enum class VolumeDriver : std::uint8_t { Vfat, Msdos, Exfat, Other };

// Where the places of a directory's entries can be read.
enum class EntryPlaces : std::uint8_t {
  DriverCall,        // VFAT_IOCTL_READDIR_BOTH (vfat, msdos)
  ReaddirOffsets,    // readdir's offsets, each just past its entry set (the kernel's exFAT)
  ExfatDevice,       // the exFAT device itself
  DeviceMaybeExfat,  // the device, if it is exFAT (an unnamed FUSE block device)
  Nowhere,
};

// Whether the driver sees long names (msdos does not: moving a file under it loses its
// long name).
enum class LongNameSight : std::uint8_t { Seen, Unseen };

struct FileSystemFacts {
  FileSystem system = FileSystem::Other;
  std::string_view name;  // as users know it, for messages
  // Recognised by: statfs's f_type; the mount table's type field.
  std::int64_t magic = 0;
  std::span<const std::string_view> mount_types;
  // What statfs alone tells: rows sharing a magic number agree on all of these.
  EntryOrder order = EntryOrder::Unknown;
  NameCase names = NameCase::Exact;
  FatAttributes fat_attributes = FatAttributes::None;
  PosixAccess access = PosixAccess::Kept;
  CommitOrder commits = CommitOrder::AsTheDriverWrites;
  CommitPolicy policy = CommitPolicy::PerMove;
  RenameCut renames = RenameCut::OneEntry;
  FolderRename between_folders = FolderRename::KeepsOne;
  TimeSetting times = TimeSetting::AccessOmitted;
  MountedListing listing = MountedListing::AsOnDisk;
  InodeNumbers numbers = InodeNumbers::Kept;
  // What only the mount table tells.
  VolumeDriver driver = VolumeDriver::Other;
  EntryPlaces places = EntryPlaces::Nowhere;
  LongNameSight long_names = LongNameSight::Seen;
  // The command that repairs the volume while it is not mounted ("" where none is told).
  std::string_view repair;
};

// Pure: every row, the fallback (Other) last.
std::span<const FileSystemFacts> FileSystemTable();
// Pure: the row of a file system.
const FileSystemFacts& FactsOf(FileSystem system);
// Pure: the first row with statfs's f_type (Other's when none has it). The rows after
// it that share the number differ only in what the mount table tells.
const FileSystemFacts& FactsOfMagic(std::int64_t magic);
// Pure: the row of a mount table line's type, with the device (`source`) for a FUSE
// block device whose type does not name its driver.
const FileSystemFacts& FactsOfMount(std::string_view mount_type, std::string_view source);
// Pure: the name users know it by.
std::string_view FileSystemName(FileSystem system);

// fstatfs on `fd`: the row of its volume; nullptr, with errno set, when it cannot be
// asked.
const FileSystemFacts* FileSystemOf(int fd);
// statfs on the current directory; nullptr, with errno set, when it cannot be asked.
const FileSystemFacts* CurrentFileSystem();

// Whether a rename between folders of the current directory's volume can lose its entry
// in a power cut (KeepsOne where the file system cannot be told).
FolderRename FolderRenameHere();
// Whether an ext volume runs with a journal. One made without it (mkfs -O ^has_journal)
// or mounted `noload` shares ext4's magic number and mount type, and writes a rename's
// two directory blocks back in either order, like any volume without a journal.
enum class Journal : std::uint8_t { Loaded, None, CannotTell };

// Pure: the journal of an ext volume from the text of /proc/fs/ext4/DEVICE/options,
// which lists every option in force, and a data= mode only where a journal is loaded.
// Empty text (not read) cannot tell.
Journal JournalOfExtOptions(std::string_view text);

// The journal of the ext volume on the block device MAJOR:MINOR, from that file (world
// readable), found by the device's name in /sys/dev/block.
Journal ExtJournalOfDevice(unsigned major, unsigned minor);

// Pure: the policy of a volume with this row, mounted as the mount table's type and
// superblock options tell, with `journal` told for an ext volume. Under `sync` or
// `dirsync` the vfat driver writes a rename's new entry, then the file's size and first
// cluster into it, then the removal of the old entry, each before the next
// (vfat_rename). An ext volume is journal-ordered only where its journal is known to
// be loaded: ext2, one made without a journal, one mounted `noload`, and one whose
// journal cannot be told commit each rename.
CommitPolicy PolicyOfMount(const FileSystemFacts& row, std::string_view mount_type,
                           std::string_view options, Journal journal);

}  // namespace kovalin::dos
