// Names as the rebuild hands them to the file services, the checks that keep a listed name
// to its own file, and the order the directory lists compared with the table's.
#include "rebuild/names.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "core/fixed_names.h"
#include "filesvc/to_asciiz.h"
#include "platform/dos_names.h"

namespace kovalin::rebuild {

std::string DosName(std::string_view name) { return std::string(filesvc::AsciizName(name)); }

// Only the part after the last separator goes through the extension rule; the directories before
// it are kept as they stand.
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

std::string Printable(std::string_view name) {
  // A line of a hostile list or playlist can be megabytes long; no name of a file
  // system is longer than this, and what is cut is counted.
  constexpr std::size_t kLongest = 1024;
  std::string_view shown = name;
  if (name.size() > kLongest) {
    shown = name.substr(0, kLongest);
    // Cut before a character, not inside one.
    while (!shown.empty() && (static_cast<unsigned char>(name[shown.size()]) & 0xC0) == 0x80)
      shown.remove_suffix(1);
  }
  std::string out;
  for (const char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  if (shown.size() < name.size()) out += "... (" + std::to_string(name.size()) + " bytes in all)";
  return out;
}

std::vector<std::string> OutOfOrder(const std::vector<std::string>& listed,
                                    const std::vector<std::string>& expected) {
  std::unordered_map<std::string, std::size_t> place;
  for (std::size_t k = 0; k < expected.size(); ++k) place.emplace(expected[k], k);
  // Table places in listing order; a longest increasing run of them stays, by patience
  // sorting: tails[k] ends the best run of length k + 1, back links rebuild it.
  std::vector<std::size_t> places;
  for (const std::string& name : listed) {
    if (const auto found = place.find(name); found != place.end()) places.push_back(found->second);
  }
  std::vector<std::size_t> tails;  // indices into places
  std::vector<std::ptrdiff_t> back(places.size(), -1);
  for (std::size_t k = 0; k < places.size(); ++k) {
    const auto at =
        std::lower_bound(tails.begin(), tails.end(), places[k],
                         [&](std::size_t t, std::size_t value) { return places[t] < value; });
    if (at != tails.begin()) back[k] = static_cast<std::ptrdiff_t>(*(at - 1));
    if (at == tails.end()) {
      tails.push_back(k);
    } else {
      *at = k;
    }
  }
  std::vector<bool> in_order(expected.size(), false);
  for (std::ptrdiff_t k = tails.empty() ? -1 : static_cast<std::ptrdiff_t>(tails.back()); k >= 0;
       k = back[k]) {
    in_order[places[static_cast<std::size_t>(k)]] = true;
  }
  std::vector<std::string> out;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    if (!in_order[k]) out.push_back(expected[k]);
  }
  return out;
}

// next is the place that must come up next: A, X, B matches an expected A, B, while B, A fails at
// its first name. A repeated expected name fails too, since its place is already behind next.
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
  // Falls short when an expected name was missing at the end of the listing.
  return next == expected.size();
}

std::string UnlistableNote(std::string_view name) {
  return Printable(name) + " keeps its place: its name does not reach the list file whole";
}

}  // namespace kovalin::rebuild
