// The file-system table: what statfs's f_type and the mount table's type say a volume
// is, and what the program then takes as known about it.
#include <gtest/gtest.h>

#include <linux/magic.h>

#include <set>
#include <string>

#include "platform/file_systems.h"
#include "platform/volume_commit.h"

namespace kovalin::dos {
namespace {

constexpr auto Same = EntryOrder::AsMade;
constexpr auto Hash = EntryOrder::ByHashUnlessInPlace;
constexpr auto Newest = EntryOrder::NewestFirst;
constexpr auto Own = EntryOrder::OwnLayout;
constexpr auto Unknown = EntryOrder::Unknown;
constexpr auto Blind = NameCase::Blind;
constexpr auto Exact = NameCase::Exact;
constexpr auto NoPosix = PosixAccess::NotKept;
constexpr auto Posix = PosixAccess::Kept;

// What a row says, as a test reads it.
struct Expected {
  FileSystem system;
  EntryOrder order;
  NameCase names;
  PosixAccess access;
  bool fat = false;   // FAT attributes, table-first commits, a rename in two writes
  bool fuse = false;  // both times given, listed newest first while mounted
  VolumeDriver driver = VolumeDriver::Other;
  EntryPlaces places = EntryPlaces::Nowhere;
  LongNameSight long_names = LongNameSight::Seen;
};

// FAT commits its renames in batches; the journaling volumes that make a rename atomic
// leave theirs to the journal; exFAT commits each by one sync of the entered directory; the
// rest commit each.
CommitPolicy RowPolicy(FileSystem system) {
  switch (system) {
    case FileSystem::Vfat:
    case FileSystem::Msdos: return CommitPolicy::Batched;
    case FileSystem::Exfat: return CommitPolicy::PerMoveWholeVolume;
    case FileSystem::Btrfs:
    case FileSystem::Ext:
    case FileSystem::Xfs: return CommitPolicy::JournalOrdered;
    default: return CommitPolicy::PerMove;
  }
}

TEST(FileSystems, CommitPolicyOfAMount) {
  constexpr auto Loaded = Journal::Loaded;
  constexpr auto NoJournal = Journal::None;
  constexpr auto Untold = Journal::CannotTell;
  const struct {
    FileSystem system;
    std::string_view type;
    std::string_view options;  // the superblock's, as mountinfo gives them
    Journal journal;           // an ext volume's, from its options file
    CommitPolicy expected;
  } rows[] = {
      {FileSystem::Vfat, "vfat", "rw,fmask=0022,dmask=0022,codepage=437,iocharset=utf8", Untold,
       CommitPolicy::Batched},
      {FileSystem::Vfat, "vfat", "rw,sync,fmask=0022", Untold, CommitPolicy::DriverOrdered},
      {FileSystem::Vfat, "vfat", "rw,dirsync", Untold, CommitPolicy::DriverOrdered},
      {FileSystem::Vfat, "vfat", "rw,dirsyncx,nosync", Untold,
       CommitPolicy::Batched},  // whole options only
      {FileSystem::Msdos, "msdos", "rw,dirsync", Untold,
       CommitPolicy::Batched},  // vfat's order is the one shown
      {FileSystem::Exfat, "exfat", "rw,uid=1000,gid=1000", Untold,
       CommitPolicy::PerMoveWholeVolume},
      {FileSystem::Exfat, "exfat", "rw,dirsync", Untold, CommitPolicy::PerMoveWholeVolume},
      {FileSystem::Btrfs, "btrfs", "rw,space_cache=v2", Untold, CommitPolicy::JournalOrdered},
      {FileSystem::Ext, "ext4", "rw", Loaded, CommitPolicy::JournalOrdered},
      {FileSystem::Ext, "ext4", "rw,data=writeback", Loaded,
       CommitPolicy::JournalOrdered},  // metadata journaled
      {FileSystem::Ext, "ext3", "rw,data=writeback", Loaded, CommitPolicy::JournalOrdered},
      {FileSystem::Ext, "ext4", "rw", NoJournal,
       CommitPolicy::PerMove},  // made with -O ^has_journal
      {FileSystem::Ext, "ext4", "rw,norecovery", NoJournal,
       CommitPolicy::PerMove},  // mounted noload
      {FileSystem::Ext, "ext4", "rw", Untold, CommitPolicy::PerMove},
      {FileSystem::Ext, "ext2", "rw", Loaded,
       CommitPolicy::PerMove},  // the ext2 driver has no journal
      {FileSystem::Xfs, "xfs", "rw", Untold, CommitPolicy::JournalOrdered},  // xfs always logs
      {FileSystem::Tmpfs, "tmpfs", "rw", Untold, CommitPolicy::PerMove},
      {FileSystem::Other, "nfs4", "rw", Untold, CommitPolicy::PerMove},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(PolicyOfMount(FactsOf(row.system), row.type, row.options, row.journal), row.expected)
        << row.type << " " << row.options << " journal " << static_cast<int>(row.journal);
  }
}

// A delete waits for the volume's sync only where a journal keeps the freed space until
// the transaction that freed it commits; everywhere else it is committed before the
// next copy can take that space.
TEST(FileSystems, ADeleteIsCommittedBeforeTheNextCopyUnlessAJournalKeepsTheSpace) {
  const struct {
    CommitPolicy policy;
    DeleteCommit expected;
  } rows[] = {
      {CommitPolicy::JournalOrdered, DeleteCommit::WithTheVolume},
      {CommitPolicy::PerMove, DeleteCommit::BeforeNextCopy},
      {CommitPolicy::PerMoveWholeVolume, DeleteCommit::BeforeNextCopy},
      {CommitPolicy::Batched, DeleteCommit::BeforeNextCopy},
      {CommitPolicy::DriverOrdered, DeleteCommit::BeforeNextCopy},  // not shown safe without it
  };
  for (const auto& row : rows) {
    EXPECT_EQ(DeleteCommitOf(row.policy), row.expected) << static_cast<int>(row.policy);
  }
}

// /proc/fs/ext4/DEVICE/options as the kernel writes it (7.3, trimmed): with a journal in
// any data mode, made without one, mounted noload, and not read.
TEST(FileSystems, JournalOfAnExtVolume) {
  const struct {
    std::string_view text;
    Journal expected;
  } rows[] = {
      {"rw\nbsddf\njournal_checksum\nbarrier\ncommit=5\nstripe=0\ndata=ordered\ninode_readahead_"
       "blks=32\n",
       Journal::Loaded},
      {"rw\njournal_checksum\ndata=writeback\n", Journal::Loaded},
      {"rw\ndata=journal", Journal::Loaded},
      {"rw\nbsddf\nnojournal_checksum\nbarrier\ncommit=5\nstripe=0\ninode_readahead_blks=32\n",
       Journal::None},
      {"rw\nnojournal_checksum\nnorecovery\nbarrier\n", Journal::None},
      {"rw\nxdata=ordered\n", Journal::None},  // whole lines only
      {"", Journal::CannotTell},
  };
  for (const auto& row : rows) EXPECT_EQ(JournalOfExtOptions(row.text), row.expected) << row.text;
}

TEST(FileSystems, RecognisedByStatfsAndTheMountTable) {
  const struct {
    std::int64_t magic;
    std::string type;    // /proc/self/mountinfo's type field
    std::string source;  // and its device
    Expected expected;
  } rows[] = {
      {MSDOS_SUPER_MAGIC,
       "vfat",
       "/dev/sdb1",
       {FileSystem::Vfat, Same, Blind, NoPosix, true, false, VolumeDriver::Vfat,
        EntryPlaces::DriverCall}},
      {MSDOS_SUPER_MAGIC,
       "msdos",
       "/dev/sdb1",
       {FileSystem::Msdos, Same, Blind, NoPosix, true, false, VolumeDriver::Msdos,
        EntryPlaces::DriverCall, LongNameSight::Unseen}},
      {EXFAT_SUPER_MAGIC,
       "exfat",
       "/dev/sdb1",
       {FileSystem::Exfat, Same, Blind, NoPosix, false, false, VolumeDriver::Exfat,
        EntryPlaces::ReaddirOffsets}},
      // mount.exfat-fuse and ntfs-3g both show as a bare "fuseblk".
      {FUSE_SUPER_MAGIC,
       "fuseblk",
       "/dev/loop0",
       {FileSystem::FuseBlock, Same, Blind, NoPosix, false, true, VolumeDriver::Other,
        EntryPlaces::DeviceMaybeExfat}},
      {FUSE_SUPER_MAGIC,
       "fuseblk",
       "/dev/disk/by-label/exfat-stick",
       {FileSystem::ExfatFuse, Same, Blind, NoPosix, false, true, VolumeDriver::Exfat,
        EntryPlaces::ExfatDevice}},
      {FUSE_SUPER_MAGIC,
       "fuseblk.exfat",
       "/dev/sdb1",
       {FileSystem::ExfatFuse, Same, Blind, NoPosix, false, true, VolumeDriver::Exfat,
        EntryPlaces::ExfatDevice}},
      {FUSE_SUPER_MAGIC,
       "fuse.exfat",
       "/dev/sdb1",
       {FileSystem::ExfatFuse, Same, Blind, NoPosix, false, true, VolumeDriver::Exfat,
        EntryPlaces::ExfatDevice}},
      {FUSE_SUPER_MAGIC,
       "fuseblk.ntfs-3g",
       "/dev/sdb1",
       {FileSystem::Ntfs3g, Same, Blind, NoPosix, false, true}},
      {FUSE_SUPER_MAGIC,
       "fuse.sshfs",
       "host:/srv",
       {FileSystem::Fuse, Same, Blind, NoPosix, false, true}},
      {FUSE_SUPER_MAGIC,
       "fuse",
       "host:/srv",
       {FileSystem::Fuse, Same, Blind, NoPosix, false, true}},
      {0x7366746E, "ntfs3", "/dev/sdb1", {FileSystem::Ntfs3, Unknown, Exact, Posix}},
      {BTRFS_SUPER_MAGIC, "btrfs", "/dev/loop1", {FileSystem::Btrfs, Same, Exact, Posix}},
      {EXT4_SUPER_MAGIC, "ext4", "/dev/loop2", {FileSystem::Ext, Hash, Exact, Posix}},
      {EXT4_SUPER_MAGIC, "ext2", "/dev/loop2", {FileSystem::Ext, Hash, Exact, Posix}},
      {TMPFS_MAGIC, "tmpfs", "tmpfs", {FileSystem::Tmpfs, Newest, Exact, Posix}},
      {RAMFS_MAGIC, "ramfs", "none", {FileSystem::Ramfs, Newest, Exact, Posix}},
      {XFS_SUPER_MAGIC, "xfs", "/dev/loop3", {FileSystem::Xfs, Own, Exact, Posix}},
      {F2FS_SUPER_MAGIC, "f2fs", "/dev/loop3", {FileSystem::F2fs, Own, Exact, Posix}},
      {0x2FC12FC1, "zfs", "tank/music", {FileSystem::Zfs, Own, Exact, Posix}},
      {NFS_SUPER_MAGIC, "nfs4", "host:/srv", {FileSystem::Other, Unknown, Exact, Posix}},
      {0, "", "", {FileSystem::Other, Unknown, Exact, Posix}},
  };
  for (const auto& row : rows) {
    const Expected& want = row.expected;
    const FileSystemFacts& mounted = FactsOfMount(row.type, row.source);
    const FileSystemFacts& counted = FactsOfMagic(row.magic);
    SCOPED_TRACE(row.type + " " + row.source);
    EXPECT_EQ(mounted.system, want.system);
    EXPECT_EQ(mounted.driver, want.driver);
    EXPECT_EQ(mounted.places, want.places);
    EXPECT_EQ(mounted.long_names, want.long_names);
    // statfs alone finds a row that agrees on everything statfs decides.
    for (const FileSystemFacts* facts : {&mounted, &counted}) {
      EXPECT_EQ(facts->order, want.order);
      EXPECT_EQ(facts->names, want.names);
      EXPECT_EQ(facts->access, want.access);
      EXPECT_EQ(facts->fat_attributes, want.fat ? FatAttributes::Kept : FatAttributes::None);
      EXPECT_EQ(facts->commits,
                want.fat ? CommitOrder::TableFirst : CommitOrder::AsTheDriverWrites);
      const bool two_writes = want.fat || want.system == FileSystem::Exfat;
      EXPECT_EQ(facts->renames, two_writes ? RenameCut::EntryInTwoPlaces : RenameCut::OneEntry);
      // Only the kernel's exFAT driver (its own magic) is known to write a move's two
      // blocks in block order at every sync.
      EXPECT_EQ(facts->between_folders, want.system == FileSystem::Exfat ? FolderRename::MayLoseIt
                                                                         : FolderRename::KeepsOne);
      EXPECT_EQ(facts->repair, want.fat                           ? "fsck.fat -a"
                               : want.system == FileSystem::Exfat ? "fsck.exfat -a"
                                                                  : "");
      EXPECT_EQ(facts->times, want.fuse ? TimeSetting::BothGiven : TimeSetting::AccessOmitted);
      EXPECT_EQ(facts->listing, want.fuse ? MountedListing::NewestFirst : MountedListing::AsOnDisk);
      EXPECT_EQ(facts->policy, RowPolicy(want.system));
      const bool numbered_on_reading = want.fat || want.fuse || want.system == FileSystem::Exfat;
      EXPECT_EQ(facts->numbers,
                numbered_on_reading ? InodeNumbers::HandedOutAgain : InodeNumbers::Kept);
    }
  }
}

// What statfs alone cannot tell apart must not decide anything statfs alone decides.
TEST(FileSystems, RowsSharingAMagicNumberAgreeOnWhatStatfsDecides) {
  std::set<FileSystem> seen;
  for (const FileSystemFacts& row : FileSystemTable()) {
    EXPECT_TRUE(seen.insert(row.system).second) << row.name << " has two rows";
    EXPECT_EQ(&FactsOf(row.system), &row);
    if (row.system == FileSystem::Other) continue;
    const FileSystemFacts& first = FactsOfMagic(row.magic);
    SCOPED_TRACE(std::string(row.name));
    EXPECT_EQ(first.order, row.order);
    EXPECT_EQ(first.names, row.names);
    EXPECT_EQ(first.fat_attributes, row.fat_attributes);
    EXPECT_EQ(first.access, row.access);
    EXPECT_EQ(first.commits, row.commits);
    EXPECT_EQ(first.policy, row.policy);
    EXPECT_EQ(first.renames, row.renames);
    EXPECT_EQ(first.between_folders, row.between_folders);
    EXPECT_EQ(first.times, row.times);
    EXPECT_EQ(first.listing, row.listing);
    EXPECT_EQ(first.numbers, row.numbers);
    for (const std::string_view type : row.mount_types) {
      if (type.empty()) continue;
      EXPECT_EQ(FactsOfMount(type, "").system, row.system) << type;
    }
  }
  EXPECT_EQ(FileSystemTable().back().system, FileSystem::Other);
}

}  // namespace
}  // namespace kovalin::dos
