// The mount table's lines and the mount of the current directory.
#include "platform/mount_table.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/host_errors.h"

namespace kovalin::dos {

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(std::string_view field) {
  std::string out;
  for (std::size_t k = 0; k < field.size(); ++k) {
    // Three characters must follow the backslash, so an escape cut off at the end is copied as it
    // stands, as is one with a digit that is not octal. "\040" becomes a blank: 4 * 8 = 32.
    if (field[k] == '\\' && k + 3 < field.size()) {
      const std::string octal(field.substr(k + 1, 3));
      if (octal.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(octal, nullptr, 8));
        k += 3;
        continue;
      }
    }
    out += field[k];
  }
  return out;
}

// Runs of blanks give no empty field, unlike SplitAt. The views point into `line` and last no
// longer than its buffer.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t blank = line.find(' ', start);
    const std::size_t end = blank == std::string_view::npos ? line.size() : blank;
    if (end > start) fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

}  // namespace

std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    // After the last separator `end` is npos, and substr cuts the oversized length at the end of
    // the text. "rw,,sync" gives "rw", "" and "sync".
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::optional<MountEntry> ParseMountInfoLine(std::string_view line) {
  const std::vector<std::string_view> fields = Fields(line);
  // id parent major:minor root mount-point options [optional...] - type source super-options
  std::size_t dash = 0;
  // Optional fields may stand between the six fixed ones and the dash, so what follows is counted
  // from the dash. In "29 1 8:1 / /mnt rw - vfat /dev/sdb1 rw" the dash is field 6, the type 7,
  // the source 8 and the options 9.
  for (std::size_t k = 6; k < fields.size(); ++k) {
    if (fields[k] == "-") {
      dash = k;
      break;
    }
  }
  // The search starts at 6, so 0 can only mean that no dash was found. Type and source must follow
  // it; the superblock's options may be absent.
  if (dash == 0 || dash + 2 >= fields.size()) return std::nullopt;
  MountEntry entry;
  if (std::sscanf(std::string(fields[2]).c_str(), "%u:%u", &entry.major, &entry.minor) != 2)
    return std::nullopt;
  entry.root = Unescape(fields[3]);
  entry.mount_point = Unescape(fields[4]);
  entry.mount_options = Unescape(fields[5]);
  entry.fs_type = Unescape(fields[dash + 1]);
  entry.source = Unescape(fields[dash + 2]);
  entry.options = dash + 3 < fields.size() ? Unescape(fields[dash + 3]) : "";
  return entry;
}

Result<std::vector<MountEntry>> MountTable() {
  std::FILE* file = std::fopen("/proc/self/mountinfo", "re");
  if (file == nullptr) return HostError(errno, Operation::Open);
  std::vector<MountEntry> mounts;
  // getline allocates this buffer and enlarges it as needed. The entries own their strings, so
  // each line may overwrite the last, and one free at the end is enough.
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t length = 0;
  while ((length = getline(&line, &capacity, file)) > 0) {
    std::string_view text(line, static_cast<std::size_t>(length));
    if (text.back() == '\n') text.remove_suffix(1);
    if (std::optional<MountEntry> entry = ParseMountInfoLine(text))
      mounts.push_back(std::move(*entry));
  }
  std::free(line);
  std::fclose(file);
  return mounts;
}

Result<MountEntry> MountOfCurrentDirectory() {
  struct stat st {};
  if (stat(".", &st) != 0) return HostError(errno, Operation::Attributes);
  const Result<std::vector<MountEntry>> mounts = MountTable();
  KOVALIN_TRY(mounts);
  std::optional<MountEntry> found;
  for (const MountEntry& entry : mounts.value()) {
    // The last mount of a device number is the one on top.
    if (entry.major == major(st.st_dev) && entry.minor == minor(st.st_dev)) found = entry;
  }
  if (!found) return DosError::FileNotFound;
  return *found;
}

}  // namespace kovalin::dos
