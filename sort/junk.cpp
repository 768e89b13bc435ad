// The table of names that operating systems leave on a stick, and the look-up of a name in it.
#include "sort/junk.h"

#include "core/ascii_case.h"

namespace kovalin {
namespace {

constexpr JunkName kJunkNames[] = {
    // macOS: AppleDouble files beside each file written (resource forks, Finder data),
    // the Finder's folder settings, and the indexes, logs and trash it makes on a volume.
    {"._", JunkMatch::Prefix, ItemKind::File, "macOS (AppleDouble)"},
    {".DS_Store", JunkMatch::Whole, ItemKind::File, "macOS Finder"},
    {".VolumeIcon.icns", JunkMatch::Whole, ItemKind::File, "macOS Finder"},
    {".apdisk", JunkMatch::Whole, ItemKind::File, "macOS"},
    {".Spotlight-V100", JunkMatch::Whole, ItemKind::Folder, "macOS Spotlight"},
    {".fseventsd", JunkMatch::Whole, ItemKind::Folder, "macOS"},
    {".Trashes", JunkMatch::Whole, ItemKind::Folder, "macOS Finder"},
    {".TemporaryItems", JunkMatch::Whole, ItemKind::Folder, "macOS"},
    {".DocumentRevisions-V100", JunkMatch::Whole, ItemKind::Folder, "macOS"},
    // Windows: Explorer's thumbnail caches and folder settings, the volume's restore
    // and index data, and the recycle bins.
    {"Thumbs.db", JunkMatch::Whole, ItemKind::File, "Windows Explorer"},
    {"ehthumbs.db", JunkMatch::Whole, ItemKind::File, "Windows Media Center"},
    {"desktop.ini", JunkMatch::Whole, ItemKind::File, "Windows Explorer"},
    {"System Volume Information", JunkMatch::Whole, ItemKind::Folder, "Windows"},
    {"$RECYCLE.BIN", JunkMatch::Whole, ItemKind::Folder, "Windows"},
    {"RECYCLER", JunkMatch::Whole, ItemKind::Folder, "Windows XP"},
    // Linux desktops: the trash of each user (".Trash-1000") and KDE's folder settings.
    {".Trash-", JunkMatch::Prefix, ItemKind::Folder, "Linux desktops (the trash of a user)"},
    {".directory", JunkMatch::Whole, ItemKind::File, "KDE Dolphin"},
};

bool Meets(const JunkName& row, std::string_view name) {
  if (row.match == JunkMatch::Whole) return EqualsIgnoringCase(name, row.name);
  // A prefix alone is no name: "._" or ".Trash-" itself is the user's.
  return name.size() > row.name.size() &&
         EqualsIgnoringCase(name.substr(0, row.name.size()), row.name);
}

}  // namespace

std::span<const JunkName> JunkNames() { return kJunkNames; }

const JunkName* JunkRowOf(std::string_view name, ItemKind kind) {
  for (const JunkName& row : kJunkNames) {
    if (row.kind == kind && Meets(row, name)) return &row;
  }
  return nullptr;
}

}  // namespace kovalin
