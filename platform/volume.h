#pragma once
// What the host says about the volume that holds the current directory, and about the
// directory itself, in the terms the driver's decisions need.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/file_systems.h"
#include "platform/host_refusal.h"
#include "platform/result.h"

namespace kovalin::dos {

// How an ext2/3/4 directory lists its entries: by hash (an htree, or a one-block
// directory on a volume with the dir_index feature) or in the order they lie in it.
enum class DirectoryListing : std::uint8_t { NotAsked, InPlace, ByHash };

struct VolumeFacts {
  FileSystem system = FileSystem::Other;
  DirectoryListing listing = DirectoryListing::NotAsked;
};

// statfs on the current directory (its row of the file-system table); for ext2/3/4
// also FS_IOC_GETFLAGS (EXT4_INDEX_FL) and, for a directory without that flag, the
// offsets readdir reports (hash positions where the directory is read by hash, byte
// offsets where it is read in place).
Result<VolumeFacts> ExamineCurrentDirectory();

// The room this process may still take on the volume of the current directory, and the
// unit it is handed out in (a FAT or exFAT cluster, a block): statvfs's f_bavail.
struct FreeSpace {
  std::uint64_t bytes = 0;
  std::uint64_t unit = 0;
  std::uint64_t used = 0;  // bytes in use: no file holds more
};
Result<FreeSpace> FreeSpaceHere();

// Whether this process may create and delete entries in the current directory
// (faccessat W_OK with the effective ids): a read-only mount, a missing permission.
HostRefusal CheckCurrentDirectoryWritable();

// 3Bh with the host's reason: the directory the user named on the command line.
HostRefusal EnterDirectory(std::string_view path);

// The absolute name of the current directory, for messages; empty when unknown.
std::string CurrentDirectoryName();

// A small file the user named on the command line (a playlist), read whole, and the
// absolute name of the folder it lies in (links resolved). Refused when it cannot be
// read, is no regular file or holds more than `limit` bytes (EFBIG's reason). Read with
// O_NOATIME where allowed, so that reading leaves its dates as they are.
struct HostFile {
  std::string bytes;
  std::string folder;
  HostRefusal refusal;
};
HostFile ReadHostFile(std::string_view path, std::size_t limit);

// The same for a file named by a relative path beneath the current directory (a
// playlist a rule names inside the folder ordered): refused where a link or ".." on
// the way would lead elsewhere.
HostFile ReadFileBeneath(std::string_view path, std::size_t limit);

}  // namespace kovalin::dos
