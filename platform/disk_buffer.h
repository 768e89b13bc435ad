#pragma once
// A file handle's disk buffer, as DOS kept disk buffers under its handles: reads are
// served from one read-ahead block, writes gather in it and go out as one host write.
// The buffer holds one direction at a time. It knows nothing of DOS codes: what stops a
// host transfer comes back as its errno, for the file services to report.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace kovalin::dos {

// What a host transfer came to: bytes moved, and the errno that stopped it (0: none).
struct HostTransfer {
  std::size_t bytes = 0;
  int error = 0;
};

class DiskBuffer {
 public:
  // One host read or write moves this much at most.
  static constexpr std::size_t kSize = 128 * 1024;

  DiskBuffer() = default;
  DiskBuffer(DiskBuffer&&) noexcept = default;
  DiskBuffer& operator=(DiskBuffer&&) noexcept = default;
  DiskBuffer(const DiskBuffer&) = delete;
  DiskBuffer& operator=(const DiskBuffer&) = delete;
  ~DiskBuffer();

  // Fills `out` from the read-ahead, refilling it from fd as it empties. It stops short
  // only where a host read gives 0 bytes (the end of the file) or fails; after a failure
  // the bytes of this call are of no use.
  HostTransfer Read(int fd, std::span<std::byte> out);
  // Takes `data` in, writing the block out each time it fills. A failed write-out loses
  // what the block held: the error belongs to the file, not to this call's bytes alone.
  HostTransfer Write(int fd, std::span<const std::byte> data);
  // Writes out what was gathered, if anything. Returns 0 or the errno that stopped it.
  int Flush(int fd);
  // Puts the host file position where the handle's is: gathered bytes are written out,
  // read-ahead not yet taken is given back. Before any other host call on the file.
  // Returns 0 or the errno of the write-out or seek.
  int Settle(int fd);

 private:
  struct alignas(4096) Block {
    std::byte bytes[kSize];
  };
  enum class Holding : unsigned char { Nothing, ReadAhead, WriteBehind };

  int WriteOut(int fd);
  static std::unique_ptr<Block> TakeBlock();
  static void GiveBack(std::unique_ptr<Block> block);
  static std::vector<std::unique_ptr<Block>>& Spares();

  std::unique_ptr<Block> block_;
  std::size_t begin_ = 0;  // read-ahead: next byte to hand out
  std::size_t end_ = 0;    // bytes in the block
  Holding holding_ = Holding::Nothing;
};

}  // namespace kovalin::dos
