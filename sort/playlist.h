#pragma once
// Playlists as players write them (M3U, M3U8, PLS, a plain list of names) and which
// files of a directory they name. Pure: the bytes and paths come in, places go out.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovalin {

struct Playlist {
  std::vector<std::string> paths;    // each entry, "/"-separated, as it names a local file
  std::vector<std::string> ignored;  // entries that name no local file (http://...)
};

// The entries in the playlist's order. PLS ("[playlist]" first) by the numbers of its
// FileN= lines; otherwise one entry a line, "#" lines (#EXTM3U, #EXTINF) skipped. CR LF
// or LF; a UTF-8 byte order mark is skipped. "file://" URLs become their path, percent
// escapes decoded; a backslash separates folders, as Windows writes them.
Playlist ParsePlaylist(std::string_view bytes);

// "%20" and the like decoded; a "%" not followed by two hex digits stays as it is.
std::string PercentDecoded(std::string_view text);

// A path made absolute from `folder` (absolute), with "." and ".." and repeated "/"
// resolved by the text alone.
std::string AbsolutePath(std::string_view folder, std::string_view path);

// Whether names are compared with or without case, as the volume does (EqualLetters).
enum class NameMatch { Exact, IgnoreCase };

struct PlaylistPlaces {
  // Beside each name: its place in the playlist, when the playlist names it.
  std::vector<std::optional<std::size_t>> place;
  // The entries in `folder` that name none of the names, as the playlist spells them.
  std::vector<std::string> missing;
};

// Which of `names` (the entries of the directory `folder`, an absolute path) the
// absolute `paths` name, and which entries of that folder are not there. A name
// listed twice takes its first place. An entry that names nothing as written is read
// once more with its percent escapes decoded.
PlaylistPlaces PlacesInFolder(const std::vector<std::string>& paths, std::string_view folder,
                              const std::vector<std::string>& names, NameMatch match);

// The folder of an absolute path relative to `top`: "" for a path in `top` itself,
// "CD 1" for one in its folder "CD 1"; empty when the path lies outside `top`.
std::optional<std::string_view> FolderBelow(std::string_view path, std::string_view top,
                                            NameMatch match);

// Whether an absolute path lies in `top` itself (Depth::Here) or anywhere below it.
enum class Depth { Here, Below };
bool Within(std::string_view path, std::string_view top, Depth depth, NameMatch match);

}  // namespace kovalin
