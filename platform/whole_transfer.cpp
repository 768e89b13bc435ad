// Reads and writes at an offset made whole: an interrupted call is made again and a short
// one continued, until every byte has moved or the host says why not.
#include "platform/whole_transfer.h"

#include <unistd.h>

#include <cerrno>

namespace kovalin::dos {
namespace {

// One loop for both directions: `call` is pread or pwrite, `at_nothing` the errno of a
// call that moves no byte (the end of the file for a read, a full volume for a write).
template <class Byte, class Call>
int TransferWholeAt(int fd, std::uint64_t offset, std::span<Byte> bytes, Call call,
                    int at_nothing) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t moved =
        call(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) return errno;
    if (moved == 0) return at_nothing;
    done += static_cast<std::size_t>(moved);
  }
  return 0;
}

}  // namespace

int ReadWholeAt(int fd, std::uint64_t offset, std::span<std::byte> out) {
  return TransferWholeAt(fd, offset, out, ::pread, EIO);
}

int WriteWholeAt(int fd, std::uint64_t offset, std::span<const std::byte> data) {
  return TransferWholeAt(fd, offset, data, ::pwrite, ENOSPC);
}

}  // namespace kovalin::dos
