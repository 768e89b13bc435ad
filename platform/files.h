#pragma once
// DOS file services (INT 21h) on the host file system.
//
// Names follow DOS rules: "\" separates directories; a final dot followed by nothing but
// blanks is dropped ("LETTER.   " names LETTER); nothing else is rewritten. Every name is
// resolved beneath the current directory and never through a symbolic link; a ".."
// component, an absolute name, a FIFO, a device or a socket cannot be opened as a file,
// and no open ever blocks. Errors come back as DOS codes chosen in one errno table.
// A name that would leave the current directory (".." or absolute) and a name that is a
// symbolic link, anywhere in it, give 5 (access denied), as any name that is not a
// regular file does.
//
// Each file handle has a disk buffer (read-ahead and write-behind, 128 KiB), as DOS had
// disk buffers: a read is served from it and a run of writes reaches the host as one
// write, written out before the date is set, on commit and on close. An error the host
// gives while the buffer is written out is reported by the call that met it; one met
// while the date was set waits for the next write, commit or close of that handle.
// Nothing is ever dropped: a full disk shows as a short write, or as 39 from the commit
// or close that found it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/result.h"

namespace kovalin::dos {

struct Version {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
};
// 30h. The layer provides DOS 5.0.
Version GetVersion();

using Handle = int;
inline constexpr Handle kNoHandle = -1;

// 3Dh access and sharing modes.
enum class OpenMode : std::uint8_t {
  ReadCompatibility = 0x00,
  ReadDenyWrite = 0x20,
  ReadDenyNone = 0x40,
};

// 3Dh: open an existing regular file for reading.
Result<Handle> Open(DosName name, OpenMode mode);
// 3Ch: create a file (attribute 0), replacing an existing one; a read-only file
// (no write permission bit) and a file with more than one hard link (emptying it would
// change its other names' file) are not replaced: 5.
// With `copy_of` (an open file) the new file is that file's copy: on a file system with
// POSIX permissions it is created with no more access than the source (its owner's
// permission bits only, until KeepHostAccess gives it the rest), and a sparse source
// makes blocks of zeros written to it stay holes.
Result<Handle> Create(DosName name, std::uint8_t attribute, Handle copy_of = kNoHandle);
// 5Bh: create a new file; 80 when any entry of that name exists.
Result<Handle> CreateNew(DosName name, std::uint8_t attribute, Handle copy_of = kNoHandle);
// 3Dh for writing, then 4202h: an existing regular file, positioned at its end.
Result<Handle> OpenForAppend(DosName name);

// What a copy could not take over from its source on a file system with POSIX
// permissions (an unprivileged run cannot give a file away): bits of `not_kept`.
namespace not_kept {
inline constexpr std::uint8_t Group = 0x01;       // the copy has this user's group
inline constexpr std::uint8_t SetUserId = 0x02;   // dropped: the owner is not the source's
inline constexpr std::uint8_t SetGroupId = 0x04;  // dropped: the group is not the source's
inline constexpr std::uint8_t Attributes = 0x08;  // the extended attributes named
}  // namespace not_kept
struct AccessReport {
  std::uint8_t not_kept = 0;
  std::vector<std::string> attributes;  // the extended attributes not kept
};
// Gives the copy its source's owner and group (where this process may), extended
// attributes (user.*, POSIX ACLs, security.* where permitted) and permission bits, in
// an order that never lets the copy be more accessible than its source. On FAT, exFAT
// and FUSE volumes nothing is done: the copy keeps attribute 0. Call it after the last
// write (a write clears the set-id bits). Fails only on a real error (I/O, no space).
DosError KeepHostAccess(Handle source, Handle copy, AccessReport& report);

// What a copy of a file could not re-create, for the mover to choose a rename instead.
enum class Ownership : std::uint8_t { Settable, NotSettable };
enum class ExtraAttributes : std::uint8_t { Settable, NotSettable, Unknown };
enum class Writability : std::uint8_t { Writable, ReadOnly };
struct CopyFacts {
  std::uint32_t links = 1;                                 // hard links of the file
  Writability writability = Writability::Writable;         // DOS read-only: delete refuses it
  Ownership ownership = Ownership::Settable;               // may this process give a copy its owner
  ExtraAttributes attributes = ExtraAttributes::Settable;  // and its extended attributes
};
// The regular file `name` as a copy would see it (not followed through a link).
Result<CopyFacts> ExamineForCopy(DosName name);
// 3Fh and 40h. A write that wrote fewer bytes than asked means the disk is full.
Result<std::uint16_t> Read(Handle handle, std::span<std::byte> buffer);
Result<std::uint16_t> Write(Handle handle, std::span<const std::byte> data);
// 3Eh. Writes out what the handle's buffer holds first.
[[nodiscard]] DosError Close(Handle handle);
// 68h: the file's data and its directory entry reach the disk (on FAT, the table that
// marks its clusters before the entry that points at them).
[[nodiscard]] DosError Commit(Handle handle);

// A handle a routine opened, closed on every way out that does not close it itself. That
// close comes after a failure, or for a handle that only read: the failure already met
// is the one reported, and nothing written can be lost by it, so its outcome is not
// asked.
class OpenedHandle {
 public:
  explicit OpenedHandle(Handle handle) : handle_(handle) {}
  ~OpenedHandle() { CloseUnasked(); }
  OpenedHandle(const OpenedHandle&) = delete;
  OpenedHandle& operator=(const OpenedHandle&) = delete;
  Handle get() const { return handle_; }
  // The close whose outcome counts.
  [[nodiscard]] DosError Close() { return dos::Close(std::exchange(handle_, kNoHandle)); }
  // The handle, left open for the caller.
  Handle Release() { return std::exchange(handle_, kNoHandle); }
  // The close whose outcome is not asked (see above).
  void CloseUnasked() {
    if (handle_ == kNoHandle) return;
    const DosError not_asked = Close();
    static_cast<void>(not_asked);
  }

 private:
  Handle handle_;
};

// Keeps directories open while it lives, so that a name in one of them costs no new
// lookup of its directory: the directory being ordered ("") and the holding directory,
// for a run's passes, and the aside directory once it is made (HoldAlso). Each is
// opened beneath the current directory and never through a symbolic link, as any
// name's directory is; one that cannot be opened is simply not held. Changing the
// current directory, removing or renaming a directory, and running a child program let
// go of every held directory (names are then looked up afresh).
class DirectoryHold {
 public:
  explicit DirectoryHold(const std::vector<std::string>& directories);
  ~DirectoryHold();
  DirectoryHold(const DirectoryHold&) = delete;
  DirectoryHold& operator=(const DirectoryHold&) = delete;
};
// One more directory for the living hold (three in all at most), as the hold's own are
// opened; nothing when no hold lives, when it is held already or cannot be opened.
void HoldAlso(const std::string& directory);
// Lets go of every held directory (what the events above do).
void ForgetHeldDirectories();
// Before a child program starts: every handle's gathered writes go out (a failure
// waits on its handle) and the held directories are let go.
void PrepareForChildProgram();

// The per-byte services as they were called, for tests that watch the routines: when a
// log is set, each read (3Fh) and write (40h) appends its handle, the bytes asked and
// the bytes moved (0 for an error).
struct ServiceCall {
  std::uint8_t function = 0;
  Handle handle = kNoHandle;
  std::uint16_t asked = 0;
  std::uint16_t moved = 0;
};
void SetServiceLog(std::vector<ServiceCall>* log);
// 41h: delete a regular file; a read-only one is refused with 5, whoever runs us.
[[nodiscard]] DosError Delete(DosName name);
// 56h: rename within the volume; fails when the new name exists (5, as DOS answers),
// never replacing it. Across volumes: 17. A file system that cannot rename without
// replacing gives 1 (InvalidFunction), which no other rename failure gives, so that
// the caller can fall back to copy and delete.
[[nodiscard]] DosError Rename(DosName old_name, DosName new_name);
// 39h and 3Ah.
[[nodiscard]] DosError MakeDirectory(DosName name);
[[nodiscard]] DosError RemoveDirectory(DosName name);

// Packed DOS date and time, local time, two-second steps, 1980 to 2107.
struct PackedDateTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};
// 5700h and 5701h. Setting the stamp that the last get returned gives the file that
// file's own modification time, to the nanosecond and outside 1980 to 2107 where the
// file system holds it, never moved through local time; FAT applies its own steps.
Result<PackedDateTime> GetFileDateTime(Handle handle);
[[nodiscard]] DosError SetFileDateTime(Handle handle, PackedDateTime stamp);
// 2Ah and 2Ch: the current date and time, packed the same way.
PackedDateTime CurrentDateTime();
// The modification time of an open file set to `seconds` since 1970 (UTC), its access
// time kept; and the current time in the same count.
[[nodiscard]] DosError SetModificationTime(Handle handle, std::int64_t seconds);
std::int64_t CurrentTime();

// The host's modification time of a name (not followed through a symbolic link), in
// nanoseconds since 1970: finer and wider than the DOS stamp, for ordering by time.
Result<std::int64_t> ModificationTime(DosName name);

// 43h: attributes of a name (not followed through a symbolic link).
namespace attr {
inline constexpr std::uint8_t ReadOnly = 0x01;
inline constexpr std::uint8_t Hidden = 0x02;
inline constexpr std::uint8_t System = 0x04;
inline constexpr std::uint8_t Directory = 0x10;
inline constexpr std::uint8_t Archive = 0x20;
}  // namespace attr
// Which bits are asked for. The directory and read-only bits come with the entry's
// status (on FAT the driver shows the read-only bit as a mode without write bits, which
// is what a delete is refused by); only the hidden, system and archive bits need the
// FAT attribute byte, read through an open of the entry.
enum class AttributeBits : std::uint8_t { All, DirectoryAndReadOnly };
Result<std::uint8_t> GetAttributes(DosName name, AttributeBits wanted = AttributeBits::All);
// 4Eh: a regular file's size, as find-first reports it (not followed through a link).
Result<std::uint64_t> GetFileSize(DosName name);

// 4Eh/4Fh: the entries of a directory in the order the file system lists them.
enum class EntryKind : std::uint8_t { File, Directory, Other };
struct DirectoryEntry {
  std::string name;
  EntryKind kind = EntryKind::Other;
};
// "" or "." is the current directory. "." and ".." themselves are left out.
Result<std::vector<DirectoryEntry>> ListDirectory(DosName directory);

// 3Bh: change the current directory to a host path the user named on the command line
// (absolute or relative; it is the one name not confined beneath the current directory).
[[nodiscard]] DosError ChangeDirectory(std::string_view path);

}  // namespace kovalin::dos
