// The playlist parser over any bytes, and what its paths become: absolute paths
// without "." or "..", the same when made absolute twice, and a place in the folder
// for each file the playlist names there, the places counted from 0 without a gap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sort/playlist.h"
#include "tests/fuzz/require.h"

namespace {

using kovalin::fuzz::Require;

bool Normal(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  if (path == "/") return true;
  if (path.back() == '/' || path.find("//") != std::string::npos) return false;
  // The added slash lets the same search catch a last part: "/a/.." becomes "/a/../" and is found,
  // while "/a/..b" becomes "/a/..b/" and passes.
  const std::string framed = path + "/";
  return framed.find("/./") == std::string::npos && framed.find("/../") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const kovalin::Playlist playlist = kovalin::ParsePlaylist(bytes);
  const std::string folder = "/Music/Album";

  std::vector<std::string> paths;
  std::vector<std::string> names;  // the files the playlist names in `folder`
  for (const std::string& entry : playlist.paths) {
    Require(!entry.empty(), "no entry is empty");
    const std::string path = kovalin::AbsolutePath(folder, entry);
    Require(Normal(path), "an absolute path holds no \".\", \"..\" or empty part");
    Require(kovalin::AbsolutePath("/", path) == path, "a path made absolute stays as it is");
    paths.push_back(path);
    const std::size_t slash = path.rfind('/');
    // "/Music/Album/a.mp3" gives the name "a.mp3", while "/Music/Album/x/a.mp3" lies deeper and
    // gives none. Both comparisons are exact, so "A.mp3" and "a.mp3" stay two names, but a path
    // listed twice adds its name once.
    if (path.substr(0, slash) == folder &&
        std::find(names.begin(), names.end(), path.substr(slash + 1)) == names.end()) {
      names.push_back(path.substr(slash + 1));
    }
  }
  for (const std::string& entry : playlist.ignored) Require(!entry.empty(), "no entry is empty");

  for (const kovalin::NameMatch match :
       {kovalin::NameMatch::Exact, kovalin::NameMatch::IgnoreCase}) {
    const kovalin::PlaylistPlaces places = kovalin::PlacesInFolder(paths, folder, names, match);
    Require(places.place.size() == names.size(), "a place beside each name");
    std::set<std::size_t> taken;
    for (const std::optional<std::size_t>& place : places.place) {
      // When case is ignored, names may differ only in case, so a name without a place is accepted
      // there.
      if (match == kovalin::NameMatch::Exact)
        Require(place.has_value(), "each named file has a place");
      if (place) Require(taken.insert(*place).second, "no two files share a place");
    }
    // The places are distinct, so the largest plus one equals their count only when they run from
    // 0: {0, 1, 2} gives 3 and 3, but {0, 2} gives 3 against 2.
    Require(taken.empty() || *taken.rbegin() + 1 == taken.size(), "the places leave no gap");
    for (const std::string& path : paths) {
      // Two routines must agree on every path, those outside the folder included. An optional
      // without a value differs from one holding "", so for such a path Within must be false as
      // well.
      Require(
          kovalin::Within(path, folder, kovalin::Depth::Here, match) ==
              (kovalin::FolderBelow(path, folder, match) == std::optional<std::string_view>("")),
          "a path in the folder itself is the folder's and no deeper");
    }
  }
  return 0;
}
