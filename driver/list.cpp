// --list: the names a run would take, one a line, in the order the directory lists them.
#include "driver/list.h"

#include <map>

#include "driver/critical_handler.h"
#include "driver/exit_code.h"
#include "driver/output.h"
#include "rebuild/names.h"
#include "rebuild/order_check.h"
#include "rebuild/placement_steps.h"

namespace kovalin {

std::vector<CountedEntry> Counted(const std::vector<std::string>& names) {
  std::vector<CountedEntry> entries;
  for (const std::string& shown : names) {
    const bool folder = shown.ends_with('/');
    CountedEntry entry{folder ? shown.substr(0, shown.size() - 1) : shown,
                       folder ? ItemKind::Folder : ItemKind::File};
    if (!folder) {
      const dos::Result<std::uint8_t> attributes = dos::GetAttributes(entry.name);
      entry.hidden = attributes.ok() && (attributes.value() & dos::attr::Hidden) != 0;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

int ListFiles(const RunOptions& options, PlayerCount& count) {
  const InstalledCriticalHandler handler;
  const Outcome<std::vector<dos::DirectoryEntry>> entries = ListCurrentDirectory();
  if (!entries.ok()) return Code(Exit::CannotList);
  if (options.numbers) {
    // A player counts what the directory holds, folders between the files included, in
    // the order of the entries on disk (exFAT through FUSE lists the newest first).
    std::map<std::string, dos::EntryKind> kinds;
    std::vector<std::string> listed;
    for (const dos::DirectoryEntry& entry : entries.value()) {
      kinds.emplace(entry.name, entry.kind);
      listed.push_back(entry.name);
    }
    const std::vector<std::string> order = rebuild::NamesOnDisk().value_or(std::move(listed));
    std::vector<std::string> names;
    for (const std::string& name : order) {
      const auto kind = kinds.find(name);
      if (kind == kinds.end()) continue;
      if (kind->second == dos::EntryKind::File) names.push_back(name);
      if (kind->second == dos::EntryKind::Directory) names.push_back(name + "/");
    }
    return WriteOut(NumberedLines(Counted(names), *options.numbers, count));
  }
  const bool folders = options.ordering.folders != FolderPlace::Stay;
  std::string out;
  for (const dos::DirectoryEntry& entry : entries.value()) {
    if (entry.kind == dos::EntryKind::File) out += rebuild::Printable(entry.name) + "\n";
    if (folders && entry.kind == dos::EntryKind::Directory)
      out += rebuild::Printable(entry.name) + "/\n";
  }
  return WriteOut(out);
}

}  // namespace kovalin
