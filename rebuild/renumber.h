#pragma once
// Renumbering: each file of the chosen order gets a new name made from a template
// ("{n:03} {name}.{ext}"). Pure: the template is parsed, the new names are made and
// checked against the volume's name rules here; the rebuild carries them out and the
// dry run prints them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"

namespace kovalin::rebuild {

// One piece of a template: text as it stands, or a field filled per file.
enum class Field { Text, Number, Name, Extension };
struct TemplatePiece {
  Field field = Field::Text;
  std::string text;  // for Field::Text
  int width = 0;     // for Field::Number: zero-padded to this many digits (0: as it is)
  bool operator==(const TemplatePiece&) const = default;
};

struct NumberTemplate {
  std::vector<TemplatePiece> pieces;
  // The highest number the scheme allows (0: no limit): players that read fixed
  // names stop there.
  int most = 0;
  bool operator==(const NumberTemplate&) const = default;
};

// Why a template or a renumbering cannot be used: one line for the user.
struct RenumberRefusal {
  std::string line;
  bool operator==(const RenumberRefusal&) const = default;
};

// A preset's word ("dfplayer", "prefix") or a template of text and the fields {n},
// {n:0W} (W from 1 to 9), {name} and {ext}; "{{" and "}}" stand for a brace. A
// template needs {n}, and no "/" or "\" (a new name stays in its folder).
Expected<NumberTemplate, RenumberRefusal> ParseNumberTemplate(std::string_view text);

// The name without its extension and without a number it already begins with, and
// the blanks, dots, dashes and underscores after that number: "07 - Title.mp3" gives
// "Title". A name that is nothing but a number keeps it ("001.mp3" gives "001").
std::string NameWithoutNumber(std::string_view file_name);

// The extension after the last dot, without the dot ("" for none; a name's leading dot
// does not begin an extension).
std::string ExtensionOf(std::string_view file_name);

// The new name of the file numbered n. Where the file has no extension, a dot just
// before {ext} is left out too, so "README" becomes "001 README", not "001 README.".
std::string NewName(const NumberTemplate& pattern, int n, std::string_view file_name);

// The name rules a new name must keep: long names (vfat, exFAT) or DOS's 8.3 (msdos).
enum class NameRules { LongNames, ShortNames };

// Why `name` cannot be a file's name under the rules ("" when it can).
std::string NameRuleBroken(std::string_view name, NameRules rules);

// One file of the renumbering: its name now and the name it gets.
struct Renaming {
  std::string from;
  std::string to;
  bool operator==(const Renaming&) const = default;
};

// The renamings of `files` (their names in the chosen order), numbered from 1.
Expected<std::vector<Renaming>, RenumberRefusal> PlanRenaming(
    const NumberTemplate& pattern, const std::vector<std::string>& files);

// Before anything changes: a new name that breaks the rules, that two files would
// get, or that another entry of the folder has now (`folder`: every name it holds)
// refuses the whole renumbering. So a renaming never swaps names, and a name shows
// unmistakably whether its file is renamed yet. Names are compared without ASCII case,
// as FAT and exFAT compare them. The line names the first fault; nothing when none.
std::optional<RenumberRefusal> CheckRenaming(const std::vector<Renaming>& renamings,
                                             const std::vector<std::string>& folder,
                                             NameRules rules);

}  // namespace kovalin::rebuild

namespace kovalin::rebuild {

// The old names of a folder, kept outside the volume so that a renumbering can be
// completed after a cut and undone: written and committed before the first file moves.
enum class MapStage {
  Renaming,  // begun: the next run completes it
  Renamed,   // done: --number=undo can put the old names back
  Undoing,   // the old names are being put back: the next run completes that
};
struct NameMap {
  MapStage stage = MapStage::Renaming;
  std::vector<Renaming> rows;  // in the order the files were numbered
  // While a renumbering of files renumbered before runs: the earlier one's rows, so
  // that undo still gives the names from before both.
  std::vector<Renaming> earlier;
  bool operator==(const NameMap&) const = default;
};

std::string MapText(const NameMap& map);
// Nothing for a text that is not a map this program wrote.
std::optional<NameMap> ParseMapText(std::string_view text);

// The renamings of `rows` from the names before `earlier` renamed them: undone, the
// files get the names they had before both. A file `earlier` renamed that `rows` does
// not name keeps its row.
std::vector<Renaming> Composed(const std::vector<Renaming>& earlier,
                               const std::vector<Renaming>& rows);

// What is left to do of a map's renamings (undone: from the new names back to the old)
// with the names the folder now holds: a file under its new name stays so, one under
// its old name gets the new, one under neither is gone and left out. In the map's order.
enum class Direction { Forward, Back };
std::vector<Renaming> RenamingsLeft(const NameMap& map, Direction direction,
                                    const std::vector<std::string>& present);

}  // namespace kovalin::rebuild
