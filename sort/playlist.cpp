// The playlist parser (M3U, M3U8, PLS, plain lists, file:// URLs) and the matching of its
// paths against the names of a folder.
#include "sort/playlist.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <system_error>

#include "core/ascii_case.h"
#include "sort/letter_case.h"

namespace kovalin {
namespace {

// Turns a playlist's bytes into paths and ranks a folder's names by them. ParsePlaylist cuts the
// text into lines, picks the numbered or the line-by-line form, and passes each entry through Add,
// which sorts it into usable paths and ignored text. PlacesInFolder, FolderBelow and Within then
// compare folders as text, so they need paths that hold a slash, as AbsolutePath returns them. The
// lines are views into the caller's bytes, which must outlive them; the playlist's paths are
// strings of their own.
std::vector<std::string_view> Lines(std::string_view bytes) {
  // A byte order mark left in place would hide a "#" or "[playlist]" at the start of the first
  // line.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

// The value of `digits` in `base` when every one of them is a digit of it (no sign, no
// blank, no prefix).
template <typename Number>
std::optional<Number> WholeNumber(std::string_view digits, int base) {
  Number value{};
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // The end must be reached too, since from_chars stops without error at the first character that
  // is no digit: "2x" would pass as 2. Empty text is an error already.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    // Both digits must lie inside the text; a "%" without two hex digits after it is kept as it
    // stands, so "100%" stays "100%".
    if (text[k] == '%' && k + 2 < text.size()) {
      if (const std::optional<unsigned char> byte =
              WholeNumber<unsigned char>(text.substr(k + 1, 2), 16)) {
        out.push_back(static_cast<char>(*byte));
        k += 2;
        continue;
      }
    }
    out.push_back(text[k]);
  }
  return out;
}

namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && EqualsIgnoringCase(text.substr(0, start.size()), start);
}

// One entry as a local path, or nothing for a URL of another kind.
std::optional<std::string> EntryPath(std::string_view entry) {
  if (StartsWithIgnoringCase(entry, "file:")) {
    std::string_view rest = entry.substr(5);
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      if (StartsWithIgnoringCase(rest, "localhost/")) rest.remove_prefix(9);
      if (!rest.starts_with('/')) return std::nullopt;  // a file on another host
    }
    return PercentDecoded(rest);
  }
  const std::size_t scheme = entry.find("://");
  if (scheme != std::string_view::npos && scheme > 1 &&
      std::all_of(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(scheme), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' || c == '.';
      })) {
    return std::nullopt;
  }
  std::string path(entry);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

void Add(Playlist& playlist, std::string_view entry) {
  if (entry.empty()) return;
  // "file:" with no path names no file.
  if (std::optional<std::string> path = EntryPath(entry); path && !path->empty()) {
    playlist.paths.push_back(std::move(*path));
  } else {
    playlist.ignored.emplace_back(entry);
  }
}

std::string_view NameOf(std::string_view path) { return path.substr(path.rfind('/') + 1); }
std::string_view FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // The root keeps its slash: the folder of "/a.mp3" is "/", not an empty text.
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

bool Same(std::string_view a, std::string_view b, NameMatch match) {
  return match == NameMatch::IgnoreCase ? EqualLetters(a, b) : a == b;
}

}  // namespace

Playlist ParsePlaylist(std::string_view bytes) {
  const std::vector<std::string_view> lines = Lines(bytes);
  Playlist playlist;
  const auto first = std::find_if(lines.begin(), lines.end(),
                                  [](std::string_view line) { return !Trimmed(line).empty(); });
  if (first != lines.end() && EqualsIgnoringCase(Trimmed(*first), "[playlist]")) {
    // PLS: "File3=..." is the third entry wherever its line stands.
    std::map<std::uint64_t, std::string_view> files;
    for (const std::string_view line : lines) {
      const std::string_view text = Trimmed(line);
      if (!StartsWithIgnoringCase(text, "file")) continue;
      const std::size_t equals = text.find('=');
      if (equals == std::string_view::npos || equals == 4) continue;
      const std::string_view digits = text.substr(4, equals - 4);
      const std::optional<std::uint64_t> number =
          digits.size() > 9 ? std::nullopt : WholeNumber<std::uint64_t>(digits, 10);
      // The first line with a number wins, as emplace leaves an existing key alone. The map then
      // yields the entries by numeric value, so 2 comes before 10 and gaps do no harm.
      if (number) files.emplace(*number, text.substr(equals + 1));
    }
    for (const auto& [number, entry] : files) Add(playlist, entry);
    return playlist;
  }
  for (const std::string_view line : lines) {
    if (line.starts_with('#')) continue;
    Add(playlist, line);
  }
  return playlist;
}

// Works on the text alone, without asking the file system: "../c//d.mp3" in "/a/b" becomes
// "/a/c/d.mp3". A ".." at the root stays at the root. The parts are views into the joined string,
// which must stay unchanged until the result is built.
std::string AbsolutePath(std::string_view folder, std::string_view path) {
  std::string joined =
      path.starts_with('/') ? std::string(path) : std::string(folder) + "/" + std::string(path);
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (const std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

PlaylistPlaces PlacesInFolder(const std::vector<std::string>& paths, std::string_view folder,
                              const std::vector<std::string>& names, NameMatch match) {
  PlaylistPlaces places;
  places.place.resize(names.size());
  std::size_t at = 0;
  // The name exactly as listed first; only then one that differs in case alone.
  const auto find = [&](std::string_view name) {
    auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) return found;
    return std::find_if(names.begin(), names.end(),
                        [&](const std::string& here) { return Same(here, name, match); });
  };
  for (const std::string& path : paths) {
    // Some players write percent escapes into plain entries ("My%20Song.mp3"); a name
    // may hold "%" too, so the escapes count only where the entry as written is not there.
    const bool here = Same(FolderOf(path), folder, match);
    const std::string decoded = PercentDecoded(path);
    // An entry for another folder is skipped, not reported missing; it counts as this folder's if
    // either its written or its decoded folder matches.
    if (!here && !Same(FolderOf(decoded), folder, match)) continue;
    auto found = here ? find(NameOf(path)) : names.end();
    if (found == names.end() && decoded != path && Same(FolderOf(decoded), folder, match)) {
      found = find(NameOf(decoded));
    }
    if (found == names.end()) {
      places.missing.push_back(path);
      continue;
    }
    std::optional<std::size_t>& place =
        places.place[static_cast<std::size_t>(found - names.begin())];
    // A name keeps the place of its first mention, and only a newly placed name advances the
    // count. With names a, b, c and entries c, x, a, c: c gets 0, x is missing, a gets 1 and b
    // stays empty.
    if (!place) place = at++;
  }
  return places;
}

std::optional<std::string_view> FolderBelow(std::string_view path, std::string_view top,
                                            NameMatch match) {
  const std::string_view folder = FolderOf(path);
  if (Same(folder, top, match)) return std::string_view{};
  // The general test below wants a slash right after the top, which "/" already contains: "/a"
  // would be refused.
  if (top == "/") return folder.substr(1);
  const std::optional<std::size_t> spanned =
      match == NameMatch::IgnoreCase ? LettersPrefix(folder, top)
      : folder.starts_with(top)      ? std::optional<std::size_t>(top.size())
                                     : std::nullopt;
  // The slash keeps "/m/rockets" from counting as below "/m/rock". The spanned length is used, not
  // the top's own, because letters equal without case can differ in their UTF-8 length.
  if (!spanned || *spanned >= folder.size() || folder[*spanned] != '/') return std::nullopt;
  return folder.substr(*spanned + 1);
}

bool Within(std::string_view path, std::string_view top, Depth depth, NameMatch match) {
  const std::optional<std::string_view> below = FolderBelow(path, top, match);
  // An empty remainder means the file lies directly in the top folder, which is accepted at either
  // depth; no value means it lies outside.
  return below && (depth == Depth::Below || below->empty());
}

}  // namespace kovalin
