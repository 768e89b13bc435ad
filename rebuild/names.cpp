#include "rebuild/names.h"

#include <cstdio>
#include <unordered_map>

#include "core/fixed_names.h"
#include "filesvc/to_asciiz.h"
#include "listing/list_reader.h"
#include "platform/dos_names.h"

namespace kovalin::rebuild {

std::string DosName(std::string_view name) { return std::string(filesvc::AsciizName(name)); }

std::string OnDiskName(std::string_view name) {
  const std::size_t separator = name.find_last_of("\\/");
  const std::size_t last = separator == std::string_view::npos ? 0 : separator + 1;
  return std::string(name.substr(0, last)) + dos::DropBlankExtension(name.substr(last));
}

std::string HeldName(std::string_view file_name) { return DosName(HeldPath(file_name)); }

NameCheck CheckEntryName(std::string_view file_name) {
  if (file_name.find_first_of("\\/") != std::string_view::npos) return NameCheck::ReachesOutside;
  const std::string on_disk = OnDiskName(file_name);
  // "", ".", ".." and a lone dot with blanks (".   ") name no file of the directory's own.
  if (on_disk.empty() || on_disk == ".." ||
      (on_disk[0] == '.' && on_disk.find_first_not_of(' ', 1) == std::string::npos)) {
    return NameCheck::ReachesOutside;
  }
  // A name the services would cut must still name the same file after the cut.
  if (OnDiskName(DosName(file_name)) != on_disk) return NameCheck::NamesAnotherFile;
  return NameCheck::Movable;
}

std::string FileNameOfItem(std::string_view item) {
  const FileNameParts parts = SplitFileName(item);
  return parts.base_name + "." + parts.extension;
}

std::string Printable(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<Misplaced> FirstMisplaced(const std::vector<std::string>& listed,
                                        const std::vector<std::string>& expected) {
  std::unordered_map<std::string, std::size_t> place;
  for (std::size_t k = 0; k < expected.size(); ++k) place.emplace(expected[k], k);
  std::size_t next = 0;
  for (const std::string& name : listed) {
    if (place.find(name) == place.end()) continue;
    if (next >= expected.size() || name != expected[next]) {
      return Misplaced{name, next < expected.size() ? expected[next] : std::string()};
    }
    ++next;
  }
  if (next < expected.size()) return Misplaced{expected[next], expected[next]};
  return std::nullopt;
}

bool ListedInOrder(const std::vector<std::string>& listed,
                   const std::vector<std::string>& expected) {
  std::unordered_map<std::string, std::size_t> place;
  for (std::size_t k = 0; k < expected.size(); ++k) place.emplace(expected[k], k);
  std::size_t next = 0;
  for (const std::string& name : listed) {
    const auto found = place.find(name);
    if (found == place.end()) continue;
    if (found->second != next) return false;
    ++next;
  }
  return next == expected.size();
}

}  // namespace kovalin::rebuild
