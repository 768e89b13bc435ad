#include "platform/files.h"

// Placeholder until the file services land.
namespace kovalin::dos {
Version GetVersion() { return {5, 0}; }
Result<Handle> Open(std::string_view, OpenMode) { return DosError::InvalidFunction; }
Result<Handle> Create(std::string_view, std::uint8_t) { return DosError::InvalidFunction; }
Result<Handle> CreateNew(std::string_view, std::uint8_t) { return DosError::InvalidFunction; }
Result<std::uint16_t> Read(Handle, std::span<std::byte>) { return DosError::InvalidFunction; }
Result<std::uint16_t> Write(Handle, std::span<const std::byte>) { return DosError::InvalidFunction; }
DosError Close(Handle) { return DosError::InvalidFunction; }
DosError Commit(Handle) { return DosError::InvalidFunction; }
DosError Delete(std::string_view) { return DosError::InvalidFunction; }
DosError Rename(std::string_view, std::string_view) { return DosError::InvalidFunction; }
DosError MakeDirectory(std::string_view) { return DosError::InvalidFunction; }
DosError RemoveDirectory(std::string_view) { return DosError::InvalidFunction; }
Result<PackedDateTime> GetFileDateTime(Handle) { return DosError::InvalidFunction; }
DosError SetFileDateTime(Handle, PackedDateTime) { return DosError::InvalidFunction; }
Result<std::uint8_t> GetAttributes(std::string_view) { return DosError::InvalidFunction; }
Result<std::vector<DirectoryEntry>> ListDirectory(std::string_view) { return DosError::InvalidFunction; }
DosError ChangeDirectory(std::string_view) { return DosError::InvalidFunction; }
}  // namespace kovalin::dos
