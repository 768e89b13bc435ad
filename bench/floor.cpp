// The floors the benchmark measures kovalin against: the least work that does what
// kovalin does to a directory, with nothing else.
//
//   floor copy [--rw] [--no-commit | --one-sync] DIR
//                                   every file, in name order, copied into DIR/zk_temp
//                                   and deleted, then copied back and deleted; the
//                                   copy keeps the modification time.
//   floor rename [--no-commit | --one-sync] DIR
//                                   every file, in name order, renamed into DIR/zk_temp,
//                                   then back.
//
// Without an option both make kovalin's commits: the policy floor, what is left
// between it and kovalin is kovalin's own overhead. --one-sync is the physical floor:
// the bare loop and one syncfs at the end, what the device must take at the least for
// the new order to be on it; a program that keeps every file safe through a power cut
// stays above it. --no-commit leaves even the syncfs out (the CPU's floor).
//
// Both make the commits kovalin makes, so that what is left between them is kovalin's
// own overhead: a copy and its directory are synced before its source is deleted (on
// FAT the volume is synced first, so that the table reaches the medium before the new
// entry), the directory a deleted source left is synced before the next copy where the
// volume's policy needs it (dos::DeleteCommitOf: not on btrfs, ext4 and xfs, whose
// journal reuses no freed block before the transaction that freed it). Renames
// are committed by the volume's policy (the file-system table's): on btrfs, ext4 and
// xfs none (the renames and one syncfs); on FAT in batches of kRenameBatch
// (each file, the entered directory, the left one, then syncfs); on exFAT after each
// rename the directory it entered (that driver's every sync writes the volume); elsewhere after
// each rename the file, the directory it entered and the one it left. The volume is synced at the
// end.
//
// Data moves with copy_file_range (a plain 128 KiB read/write loop where the file
// system refuses it, or with --rw). On btrfs copy_file_range shares the extents
// instead of writing the data again; --rw is then the floor of a copy that writes. The order is
// kovalin's: by the part of the name in front of the first dot, bytes compared unsigned, equal keys
// kept in listing order. Nothing is printed per file. Exit 0 when every file went out and came
// back, else 1.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_systems.h"
#include "platform/volume_commit.h"

namespace {

constexpr const char* kHolding = "zk_temp";

enum class Method { Copy, Rename };
enum class Commit { Yes, No, OneSync };
enum class Transfer { CopyFileRange, ReadWrite };
Transfer transfer = Transfer::CopyFileRange;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

std::string_view BaseName(std::string_view name) { return name.substr(0, name.find('.')); }

std::vector<std::string> SortedFiles(int dir_fd) {
  const int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) Die("open directory");
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) Die("fdopendir");
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    struct stat st {};
    if (fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      names.emplace_back(e->d_name);
    }
  }
  closedir(dir);
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return BaseName(a) < BaseName(b);  // char_traits<char> compares as unsigned char
  });
  return names;
}

bool CopyData(int from, int to, off_t size) {
  off_t left = transfer == Transfer::ReadWrite ? 0 : size;
  while (left > 0) {
    const ssize_t n = copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(left), 0);
    if (n > 0) {
      left -= n;
      continue;
    }
    if (n == 0) return false;  // the source shrank under us
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
    return false;
  }
  if (left == 0 && transfer == Transfer::CopyFileRange) return true;
  static std::vector<char> buffer(128 * 1024);
  for (;;) {
    const ssize_t n = read(from, buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, buffer.data() + done, static_cast<size_t>(n - done));
      if (w <= 0) return false;
      done += w;
    }
  }
}

// One move by copy: the source is deleted only after its copy and the directory entry
// of the copy are on the disk.
bool on_fat = false;
kovalin::dos::CommitPolicy policy = kovalin::dos::CommitPolicy::PerMove;

bool MoveByCopy(int from_dir, int to_dir, const std::string& name, Commit commit) {
  const int from = openat(from_dir, name.c_str(), O_RDONLY | O_NOFOLLOW);
  if (from < 0) return false;
  struct stat st {};
  if (fstat(from, &st) != 0) {
    close(from);
    return false;
  }
  const int to = openat(to_dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  if (to < 0) {
    close(from);
    return false;
  }
  bool ok = CopyData(from, to, st.st_size);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ok = ok && futimens(to, times) == 0;
  if (commit == Commit::Yes && on_fat) {
    ok = ok &&
         sync_file_range(to, 0, 0,
                         SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                             SYNC_FILE_RANGE_WAIT_AFTER) == 0 &&
         syncfs(to) == 0;
  }
  if (commit == Commit::Yes) ok = ok && fsync(to) == 0 && fsync(to_dir) == 0;
  ok = (close(to) == 0) && ok;
  close(from);
  ok = ok && unlinkat(from_dir, name.c_str(), 0) == 0;
  if (!ok || commit != Commit::Yes) return ok;
  // The directory the source left, before the next copy, where the volume needs it.
  return kovalin::dos::DeleteCommitOf(policy) == kovalin::dos::DeleteCommit::WithTheVolume ||
         fsync(from_dir) == 0;
}

std::vector<std::string> waiting;  // renamed, not yet committed (Batched)

bool SyncFile(int dir, const std::string& name) {
  const int file = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (file < 0) return false;
  const bool ok = fsync(file) == 0;
  close(file);
  return ok;
}

// The batch: each file, the entered directory, the left one, then the volume.
bool CommitBatch(int from_dir, int to_dir) {
  bool ok = true;
  for (const std::string& name : waiting) ok = SyncFile(to_dir, name) && ok;
  waiting.clear();
  return ok && fsync(to_dir) == 0 && fsync(from_dir) == 0 && syncfs(to_dir) == 0;
}

bool MoveByRename(int from_dir, int to_dir, const std::string& name, Commit commit) {
  if (renameat(from_dir, name.c_str(), to_dir, name.c_str()) != 0) return false;
  if (commit != Commit::Yes) return true;
  switch (policy) {
    case kovalin::dos::CommitPolicy::JournalOrdered:
    case kovalin::dos::CommitPolicy::DriverOrdered: return true;
    case kovalin::dos::CommitPolicy::Batched:
      waiting.push_back(name);
      return waiting.size() < static_cast<std::size_t>(kovalin::dos::kRenameBatch) ||
             CommitBatch(from_dir, to_dir);
    case kovalin::dos::CommitPolicy::PerMoveWholeVolume: return fsync(to_dir) == 0;
    case kovalin::dos::CommitPolicy::PerMove: break;
  }
  return SyncFile(to_dir, name) && fsync(to_dir) == 0 && fsync(from_dir) == 0;
}

int Run(Method method, Commit commit, const char* path) {
  const int dir = open(path, O_RDONLY | O_DIRECTORY);
  if (dir < 0) Die(path);
  const kovalin::dos::FileSystemFacts* const facts = kovalin::dos::FileSystemOf(dir);
  on_fat = facts != nullptr && facts->commits == kovalin::dos::CommitOrder::TableFirst;
  if (facts != nullptr) policy = facts->policy;
  const std::vector<std::string> names = SortedFiles(dir);
  if (mkdirat(dir, kHolding, 0755) != 0) Die("mkdir zk_temp");
  if (commit == Commit::Yes && fsync(dir) != 0) Die("fsync");
  const int hold = openat(dir, kHolding, O_RDONLY | O_DIRECTORY);
  if (hold < 0) Die("open zk_temp");

  auto move = method == Method::Copy ? MoveByCopy : MoveByRename;
  std::vector<char> out(names.size(), 0);
  const bool batched = commit == Commit::Yes && method == Method::Rename;
  for (std::size_t i = 0; i < names.size(); ++i) out[i] = move(dir, hold, names[i], commit);
  bool all = !batched || waiting.empty() || CommitBatch(dir, hold);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (out[i])
      all = move(hold, dir, names[i], commit) && all;
    else
      all = false;
  }
  if (batched && !waiting.empty()) all = CommitBatch(hold, dir) && all;
  close(hold);
  if (all && unlinkat(dir, kHolding, AT_REMOVEDIR) != 0) Die("rmdir zk_temp");
  if (commit != Commit::No && syncfs(dir) != 0) Die("syncfs");
  close(dir);
  return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() >= 2 && (args[0] == "copy" || args[0] == "rename")) {
    const Method method = args[0] == "copy" ? Method::Copy : Method::Rename;
    Commit commit = Commit::Yes;
    std::size_t at = 1;
    if (method == Method::Copy && args[at] == "--rw") transfer = Transfer::ReadWrite, ++at;
    if (at < args.size() && args[at] == "--no-commit") commit = Commit::No, ++at;
    if (at < args.size() && args[at] == "--one-sync") commit = Commit::OneSync, ++at;
    if (at + 1 == args.size()) return Run(method, commit, argv[at + 1]);
  }
  std::fprintf(stderr,
               "usage: floor copy [--rw] [--no-commit | --one-sync] DIR\n"
               "       floor rename [--no-commit | --one-sync] DIR\n");
  return 2;
}
