// A handle's disk buffer: one read-ahead block that reads are served from and writes
// gather in, with spare blocks kept for the next handle.
#include "platform/disk_buffer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kovalin::dos {
namespace {

// The host calls, one small function each; EINTR is retried here.
ssize_t HostRead(int fd, std::byte* into, std::size_t size) {
  for (;;) {
    const ssize_t got = read(fd, into, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

ssize_t HostWrite(int fd, const std::byte* from, std::size_t size) {
  for (;;) {
    const ssize_t put = write(fd, from, size);
    if (put >= 0 || errno != EINTR) return put;
  }
}

off_t HostSeekBack(int fd, std::size_t bytes) {
  return lseek(fd, -static_cast<off_t>(bytes), SEEK_CUR);
}

// Blocks of closed handles wait for the next ones: a copy opens two handles per file,
// and a fresh 128 KiB allocation each time would cost host calls of its own.
constexpr std::size_t kSpareBlocks = 4;

}  // namespace

std::vector<std::unique_ptr<DiskBuffer::Block>>& DiskBuffer::Spares() {
  static std::vector<std::unique_ptr<Block>> spares;
  return spares;
}

std::unique_ptr<DiskBuffer::Block> DiskBuffer::TakeBlock() {
  static_assert(sizeof(Block) == kSize);
  auto& spares = Spares();
  if (spares.empty()) return std::unique_ptr<Block>(new Block);  // no need to clear it
  std::unique_ptr<Block> block = std::move(spares.back());
  spares.pop_back();
  return block;
}

void DiskBuffer::GiveBack(std::unique_ptr<Block> block) {
  auto& spares = Spares();
  if (block && spares.size() < kSpareBlocks) spares.push_back(std::move(block));
}

DiskBuffer::~DiskBuffer() { GiveBack(std::move(block_)); }

HostTransfer DiskBuffer::Read(int fd, std::span<std::byte> out) {
  if (holding_ == Holding::WriteBehind) {
    if (const int e = WriteOut(fd); e != 0) return {0, e};
  }
  HostTransfer done;
  while (done.bytes < out.size()) {
    if (holding_ != Holding::ReadAhead || begin_ == end_) {
      if (!block_) block_ = TakeBlock();
      const ssize_t got = HostRead(fd, block_->bytes, kSize);
      if (got < 0) {
        holding_ = Holding::Nothing;
        begin_ = end_ = 0;
        done.error = errno;
        return done;
      }
      holding_ = Holding::ReadAhead;
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
      // Only an empty host read is the end: a short one may be followed by more.
      if (got == 0) break;
    }
    const std::size_t take = std::min(out.size() - done.bytes, end_ - begin_);
    std::memcpy(out.data() + done.bytes, block_->bytes + begin_, take);
    begin_ += take;
    done.bytes += take;
  }
  return done;
}

HostTransfer DiskBuffer::Write(int fd, std::span<const std::byte> data) {
  if (holding_ == Holding::ReadAhead) {
    if (const int e = Settle(fd); e != 0) return {0, e};
  }
  HostTransfer done;
  while (done.bytes < data.size()) {
    if (!block_) block_ = TakeBlock();
    holding_ = Holding::WriteBehind;
    const std::size_t take = std::min(data.size() - done.bytes, kSize - end_);
    std::memcpy(block_->bytes + end_, data.data() + done.bytes, take);
    end_ += take;
    done.bytes += take;
    if (end_ == kSize) {
      if (const int e = WriteOut(fd); e != 0) {
        done.error = e;
        return done;
      }
    }
  }
  return done;
}

int DiskBuffer::Flush(int fd) { return holding_ == Holding::WriteBehind ? WriteOut(fd) : 0; }

int DiskBuffer::Settle(int fd) {
  switch (holding_) {
    case Holding::Nothing: return 0;
    case Holding::WriteBehind: return WriteOut(fd);
    case Holding::ReadAhead: break;
  }
  const std::size_t unread = end_ - begin_;
  holding_ = Holding::Nothing;
  begin_ = end_ = 0;
  if (unread != 0 && HostSeekBack(fd, unread) < 0) return errno;
  return 0;
}

// Everything gathered goes out, or the errno that stopped it; a write that moves
// nothing at all means the disk is full. Either way the block is empty afterwards.
int DiskBuffer::WriteOut(int fd) {
  std::size_t put = 0;
  int error = 0;
  while (put < end_) {
    const ssize_t n = HostWrite(fd, block_->bytes + put, end_ - put);
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) {
      error = ENOSPC;
      break;
    }
    put += static_cast<std::size_t>(n);
  }
  holding_ = Holding::Nothing;
  begin_ = end_ = 0;
  return error;
}

}  // namespace kovalin::dos
