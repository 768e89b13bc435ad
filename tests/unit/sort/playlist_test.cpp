// Playlists as players write them, and which files of a folder they name. Every
// expected entry is written out by hand.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sort/playlist.h"

namespace kovalin {
namespace {

using Paths = std::vector<std::string>;

// Each row is parsed once and both result lists are compared in order. Entries come back as
// written, not resolved against a folder: "./Finale.mp3" keeps its "./". Only the spelling
// changes, as a backslash becomes a slash and the escapes of a file: URL are decoded.
TEST(Playlist, EntriesOfEachKind) {
  struct Row {
    const char* what;
    std::string bytes;
    Paths paths;
    Paths ignored;
  };
  // In the escape row "%41" becomes "A" and "%e4" one byte, while "%4g", "%-1", "%+1" and "% 1"
  // stay, so a number parser that takes signs or blanks would fail here. In the PLS row File2,
  // File1 and file10 come out as 1, 2, 10. Keys such as "File+4", "File 6" or one with ten digits
  // name no entry and land in neither list.
  const std::vector<Row> rows = {
      {"M3U8 with #EXTINF, CR LF, a byte order mark",
       "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:215,Artist - Intro\r\n01 "
       "Intro.mp3\r\n#EXTINF:-1,Finale\r\n./Finale.mp3\r\n",
       {"01 Intro.mp3", "./Finale.mp3"},
       {}},
      {"plain list, LF, no line end at the end, blank lines",
       "b.mp3\n\na.mp3\nsub/c.mp3",
       {"b.mp3", "a.mp3", "sub/c.mp3"},
       {}},
      {"file:// URLs with percent escapes; other URLs left out",
       "file:///media/stick/My%20Album/01%20%C3%84rger.mp3\nfile://localhost/media/stick/x%2.mp3\n"
       "http://radio.example/stream\nfile://server/share/a.mp3\nfile:rel%20a.mp3\n",
       {"/media/stick/My Album/01 \xC3\x84rger.mp3", "/media/stick/x%2.mp3", "rel a.mp3"},
       {"http://radio.example/stream", "file://server/share/a.mp3"}},
      {"an escape is a percent sign and two hex digits, of either case, nothing else",
       "file:%41%4g%-1%+1% 1%e4%c3%A4%2\nfile:%0\n",
       {"A%4g%-1%+1% 1\xE4\xC3\xA4%2", "%0"},
       {}},
      {"a percent sign in a plain entry is a percent sign",
       "100% Hits.mp3\n",
       {"100% Hits.mp3"},
       {}},
      {"Windows folders",
       "..\\Music\\a.mp3\r\nAlbum\\b.mp3\r\n",
       {"../Music/a.mp3", "Album/b.mp3"},
       {}},
      {"PLS by its numbers, wherever the lines stand",
       "[playlist]\r\nFile2=second.mp3\r\nTitle2=Second\r\nFile1=first.mp3\r\nfile10=tenth.mp3\r\n"
       "NumberOfEntries=3\r\nVersion=2\r\nFileX=no.mp3\r\nFile=no.mp3\r\nFile+4=no.mp3\r\nFile-5="
       "no.mp3\r\n"
       "File 6=no.mp3\r\nFile1234567890=no.mp3\r\n",
       {"first.mp3", "second.mp3", "tenth.mp3"},
       {}},
      {"PLS with blank lines first and a URL",
       "\n  [Playlist]\nFile1=http://x.example/a\nFile2=b.mp3\n",
       {"b.mp3"},
       {"http://x.example/a"}},
      {"empty", "", {}, {}},
      {"comments only", "#EXTM3U\n#EXTINF:1,x\n", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Playlist playlist = ParsePlaylist(row.bytes);
    EXPECT_EQ(playlist.paths, row.paths);
    // An entry left out has to be reported here, so a row with an empty list also proves that
    // nothing was refused.
    EXPECT_EQ(playlist.ignored, row.ignored);
  }
}

TEST(Playlist, AbsolutePaths) {
  // The folder is three levels deep and the last row climbs five, so the two steps too many stay
  // at the root instead of failing.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"a.mp3", "/media/stick/Album/a.mp3"},
      {"./a.mp3", "/media/stick/Album/a.mp3"},
      {"../Other/b.mp3", "/media/stick/Other/b.mp3"},
      {"sub//./c.mp3", "/media/stick/Album/sub/c.mp3"},
      {"/media/stick/x.mp3", "/media/stick/x.mp3"},
      {"../../../../../etc/passwd", "/etc/passwd"},
  };
  for (const auto& [path, absolute] : rows)
    EXPECT_EQ(AbsolutePath("/media/stick/Album", path), absolute) << path;
  // The root already ends in a slash; joining with another would give "//a".
  EXPECT_EQ(AbsolutePath("/", "a"), "/a");
}

// A place belongs to a name of the folder, at the same index, and counts the matched entries
// before it. It is not the index in the list of paths.
TEST(Playlist, PlacesInAFolder) {
  const Paths paths = {"/m/Album/03 Finale.mp3", "/m/Album/01 intro.MP3",  "/m/Other/x.mp3",
                       "/m/Album/gone.mp3",      "/m/Album/03 Finale.mp3", "/m/album/02.mp3",
                       "/m/Album/sub/deep.mp3"};
  const std::vector<std::string> names = {"01 Intro.mp3", "02.mp3", "03 Finale.mp3", "04.mp3",
                                          "sub"};

  const PlaylistPlaces blind = PlacesInFolder(paths, "/m/Album", names, NameMatch::IgnoreCase);
  // "/m/album/02.mp3" is the sixth path but gets place 2, because other folders, the missing file
  // and the repeated "03 Finale.mp3" use up no place. The repeat keeps its first place, 0.
  EXPECT_EQ(blind.place,
            (std::vector<std::optional<std::size_t>>{1, 2, 0, std::nullopt, std::nullopt}));
  // Missing means an entry of this very folder without a file. The entries in "Other" and "sub"
  // lie elsewhere and are not reported.
  EXPECT_EQ(blind.missing, (Paths{"/m/Album/gone.mp3"}));

  const PlaylistPlaces exact = PlacesInFolder(paths, "/m/Album", names, NameMatch::Exact);
  EXPECT_EQ(exact.place, (std::vector<std::optional<std::size_t>>{std::nullopt, std::nullopt, 0,
                                                                  std::nullopt, std::nullopt}));
  // With exact case "01 intro.MP3" is still in the folder and so missing, while "/m/album/02.mp3"
  // now belongs to another folder and drops out without a report.
  EXPECT_EQ(exact.missing, (Paths{"/m/Album/01 intro.MP3", "/m/Album/gone.mp3"}));

  // Letters beyond ASCII fold one to one, as the up-case tables of FAT and exFAT do;
  // bytes that are not UTF-8 fold their ASCII letters alone.
  const PlaylistPlaces unicode =
      PlacesInFolder({"/m/\xC3\x84rger/\xC3\x84RGER.mp3", "/m/\xC3\xA4rger/STRASSE.mp3",
                      "/m/\xC3\xA4rger/\xFF.MP3"},
                     "/m/\xC3\xA4rger",
                     {"\xC3\xA4rger.mp3",
                      "stra\xC3\x9F"
                      "e.mp3",
                      "\xFF.mp3"},
                     NameMatch::IgnoreCase);
  EXPECT_EQ(unicode.place, (std::vector<std::optional<std::size_t>>{0, std::nullopt, 1}));
  // The sharp s does not expand to "ss", so this entry finds no file although its folder matches.
  EXPECT_EQ(unicode.missing, (Paths{"/m/\xC3\xA4rger/STRASSE.mp3"}));

  // Percent escapes in a plain entry count only where the entry as written is not there.
  const PlaylistPlaces escaped = PlacesInFolder(
      {"/m/a/My%20Song.mp3", "/m/a/100%25.mp3", "/m/My%20Album/x.mp3", "/m/a/Gone%20Song.mp3"},
      "/m/a", {"My Song.mp3", "100%25.mp3", "100%.mp3"}, NameMatch::Exact);
  // "100%25.mp3" is there as written and takes that file; decoding first would have given the
  // place to "100%.mp3".
  EXPECT_EQ(escaped.place, (std::vector<std::optional<std::size_t>>{0, 1, std::nullopt}));
  // A missing entry is reported as written, with its escapes.
  EXPECT_EQ(escaped.missing, (Paths{"/m/a/Gone%20Song.mp3"}));
  // The folder part of an entry is decoded as well, not just the file name.
  EXPECT_EQ(
      PlacesInFolder({"/m/My%20Album/x.mp3"}, "/m/My Album", {"x.mp3"}, NameMatch::Exact).place,
      (std::vector<std::optional<std::size_t>>{0}));

  // Of two names that differ in case alone (an exact-case volume), the exact one.
  const PlaylistPlaces both =
      PlacesInFolder({"/m/a/X.mp3"}, "/m/a", {"x.mp3", "X.mp3"}, NameMatch::IgnoreCase);
  // "x.mp3" stands first in the folder and would match without case, yet it must not take the
  // place.
  EXPECT_EQ(both.place, (std::vector<std::optional<std::size_t>>{std::nullopt, 0}));
}

TEST(Playlist, WithinTheFoldersOrdered) {
  struct Row {
    const char* path;
    Depth depth;
    bool within;
  };
  // Here takes files directly in the folder; Below adds those in its subfolders. "/m/Albums"
  // shares the leading bytes of "/m/Album" but must not match, since the folder name has to end at
  // a slash.
  const std::vector<Row> rows = {
      {"/m/Album/a.mp3", Depth::Here, true},      {"/m/Album/sub/a.mp3", Depth::Here, false},
      {"/m/Album/sub/a.mp3", Depth::Below, true}, {"/m/Albums/a.mp3", Depth::Below, false},
      {"/m/a.mp3", Depth::Below, false},          {"/m/ALBUM/a.mp3", Depth::Here, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Within(row.path, "/m/Album", row.depth, NameMatch::IgnoreCase), row.within)
        << row.path;
  }
  EXPECT_FALSE(Within("/m/ALBUM/a.mp3", "/m/Album", Depth::Here, NameMatch::Exact));
  EXPECT_EQ(FolderBelow("/m/ALBUM/CD 1/a.mp3", "/m/Album", NameMatch::IgnoreCase), "CD 1");
  EXPECT_EQ(FolderBelow("/m/\xC3\x84/CD 1/a.mp3", "/m/\xC3\xA4", NameMatch::IgnoreCase), "CD 1");
  // An empty string means the file lies in the folder itself; no value, as in the next check,
  // means it lies outside.
  EXPECT_EQ(FolderBelow("/m/Album/a.mp3", "/m/Album", NameMatch::Exact), "");
  EXPECT_EQ(FolderBelow("/m/Albums/a.mp3", "/m/Album", NameMatch::IgnoreCase), std::nullopt);
  // For the root there is no further slash to skip after the folder, so the first letter of "x/y"
  // must survive.
  EXPECT_EQ(FolderBelow("/x/y/a.mp3", "/", NameMatch::Exact), "x/y");
  EXPECT_TRUE(Within("/a.mp3", "/", Depth::Below, NameMatch::Exact));
}

}  // namespace
}  // namespace kovalin
