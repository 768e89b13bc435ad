// Whether a name is there, asked without following a symbolic link.
#include "rebuild/probe.h"

#include <cstdint>

#include "platform/files.h"

namespace kovalin::rebuild {

using dos::DosError;

Presence Probe(std::string_view name) {
  const dos::Result<std::uint8_t> attributes =
      dos::GetAttributes(name, dos::AttributeBits::DirectoryAndReadOnly);
  if (attributes.ok()) return Presence::Present;
  if (attributes.error() == DosError::FileNotFound ||
      attributes.error() == DosError::PathNotFound) {
    return Presence::Absent;
  }
  return Presence::Unknown;
}

Found LookUpOnDisk(std::string_view name) {
  const dos::Result<std::uint8_t> attributes =
      dos::GetAttributes(name, dos::AttributeBits::DirectoryAndReadOnly);
  if (!attributes.ok()) {
    switch (attributes.error()) {
      case DosError::FileNotFound:
      case DosError::PathNotFound: return Found::Nothing;
      // A link, a FIFO or a device: never a file of the directory's own.
      case DosError::AccessDenied: return Found::NotAFile;
      default: return Found::Unknown;
    }
  }
  if ((attributes.value() & dos::attr::Directory) != 0) return Found::Folder;
  return (attributes.value() & dos::attr::ReadOnly) != 0 ? Found::ReadOnlyFile : Found::File;
}

}  // namespace kovalin::rebuild
