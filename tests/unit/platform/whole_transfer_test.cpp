// Whole reads and writes at an offset: every byte or the reason why not.
#include "platform/whole_transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/host_path.h"
#include "platform_scratch.h"

namespace kovalin::dos::testing {
namespace {

// Runs a table of positioned reads on a ten-byte scratch file, then writes through a second
// descriptor and reads the change back through the first, expecting 0 or an errno value from each
// transfer.
class WholeTransfer : public ScratchDirectory {};

TEST_F(WholeTransfer, ReadsEveryByteOrTellsWhyNot) {
  kovalin::testing::WriteFile("ten", "0123456789");
  const UniqueFd fd(open("ten", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  struct Row {
    std::uint64_t offset;
    std::size_t size;
    int error;
    std::string bytes;
  };
  // An empty read at the end, 10+0, succeeds, but 8+4 needs 12 bytes, so the two that exist still
  // give EIO.
  for (const Row& row : {Row{0, 10, 0, "0123456789"}, Row{4, 3, 0, "456"}, Row{10, 0, 0, ""},
                         Row{8, 4, EIO, ""}, Row{20, 1, EIO, ""}}) {
    std::vector<std::byte> buffer(row.size);
    EXPECT_EQ(ReadWholeAt(fd.get(), row.offset, buffer), row.error)
        << row.offset << "+" << row.size;
    if (row.error == 0) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size()),
                row.bytes);
    }
  }
  const UniqueFd written(open("ten", O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(written);
  const std::string put = "ab";
  // Overwrites bytes 3 and 4 in place, so the length stays 10 and the full read below still
  // succeeds.
  EXPECT_EQ(WriteWholeAt(written.get(), 3, std::as_bytes(std::span(put))), 0);
  std::vector<std::byte> back(10);
  ASSERT_EQ(ReadWholeAt(fd.get(), 0, back), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()), back.size()), "012ab56789");
  std::byte one{};
  EXPECT_EQ(ReadWholeAt(-1, 0, std::span(&one, 1)), EBADF);
  // The descriptor is open but read-only, so writing fails with EBADF just as reading from -1
  // does.
  EXPECT_EQ(WriteWholeAt(fd.get(), 0, std::span<const std::byte>(&one, 1)), EBADF);
}

}  // namespace
}  // namespace kovalin::dos::testing
