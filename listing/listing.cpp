// The listing step: the list file opened, read block by block into the table, and each
// host failure turned into the runtime error the original reports for it.
#include "listing/listing.h"

#include <array>
#include <cstddef>
#include <new>
#include <string>

#include "listing/list_reader.h"
#include "platform/files.h"

namespace kovalin {
namespace {

// What an open of the list file that DOS refused becomes.
RuntimeError OpenFailure(dos::DosError error) {
  switch (error) {
    case dos::DosError::FileNotFound: return RuntimeError::FileNotFound;
    case dos::DosError::PathNotFound: return RuntimeError::PathNotFound;
    case dos::DosError::SharingViolation:
    case dos::DosError::LockViolation: return RuntimeError::PermissionDenied;
    case dos::DosError::AccessDenied: return RuntimeError::PathFileAccessError;
    default: return RuntimeError::FileNotFound;
  }
}

// A critical error that the program's handler failed: 19 + the critical-error code.
bool IsCritical(dos::DosError error) {
  const auto code = dos::Code(error);
  return code >= dos::Code(dos::DosError::WriteProtect) &&
         code <= dos::Code(dos::DosError::GeneralFailure);
}

RuntimeError CriticalFailure(dos::DosError error) {
  switch (error) {
    case dos::DosError::DriveNotReady: return RuntimeError::DiskNotReady;
    case dos::DosError::UnknownMedia: return RuntimeError::DiskMediaError;
    case dos::DosError::WriteProtect: return RuntimeError::PermissionDenied;
    case dos::DosError::UnknownUnit: return RuntimeError::DeviceUnavailable;
    case dos::DosError::WriteFault: return RuntimeError::DeviceFault;
    default: return RuntimeError::DeviceIoError;
  }
}

// File number 1: closed on every path out of ReadFileList.
class ListFile {
 public:
  explicit ListFile(dos::Handle handle) : handle_(handle) {}
  ~ListFile() { (void)dos::Close(handle_); }
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;
  dos::Handle handle() const { return handle_; }

 private:
  dos::Handle handle_;
};

constexpr std::size_t kReadBufferSize = 512;

// File number 1 read through its 512-byte buffer, one block at a time as the reader
// asks: however long the file, no more of it is held than that.
class ListFileBlocks final : public ByteBlocks {
 public:
  explicit ListFileBlocks(const ListFile& file) : file_(file) {}
  Outcome<std::string_view> Next() override {
    const dos::Result<std::uint16_t> got = dos::Read(file_.handle(), buffer_);
    if (!got.ok()) {
      const dos::DosError error = got.error();
      return Fail(IsCritical(error) ? CriticalFailure(error) : RuntimeError::DeviceIoError);
    }
    return std::string_view(reinterpret_cast<const char*>(buffer_.data()), got.value());
  }

 private:
  const ListFile& file_;
  std::array<std::byte, kReadBufferSize> buffer_{};
};

Outcome<Counter> ReadListFile(FileTable& table) {
  const dos::Result<dos::Handle> opened =
      dos::Open(kListFileName, dos::OpenMode::ReadCompatibility);
  if (!opened.ok()) {
    const dos::DosError error = opened.error();
    return Fail(IsCritical(error) ? CriticalFailure(error) : OpenFailure(error));
  }
  const ListFile file(opened.value());
  ListFileBlocks blocks(file);
  return ParseFileList(blocks, table);
}

}  // namespace

Outcome<Counter> ReadFileList(dos::Console& console, FileTable& table) {
  KOVALIN_TRY(RunCommand(console, "dir *.* /B /A-D> kovalin.map"));
  try {
    return ReadListFile(table);
  } catch (const std::bad_alloc&) {
    // The string space is exhausted.
    return Fail(RuntimeError::OutOfStringSpace);
  }
}

}  // namespace kovalin
