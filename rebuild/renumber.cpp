// Renumbering's templates, presets and the checks of the new names.
#include "rebuild/renumber.h"

#include <charconv>
#include <map>
#include <set>

#include "core/ascii_case.h"
#include "core/fixed_names.h"
#include "rebuild/names.h"

namespace kovalin::rebuild {

namespace {

// The schemes players document. Each preset's rule and limits are in the README.
struct Preset {
  std::string_view word;
  std::string_view pattern;
  // Copied into the parsed template, where PlanRenaming compares it with the file count; 0 sets no
  // limit.
  int most;
};
constexpr Preset kPresets[] = {
    {"dfplayer", "{n:03}.{ext}", 255},       // a numbered folder: 001 to 255
    {"dfplayer-mp3", "{n:04}.{ext}", 3000},  // the "mp3" folder: 0001 to 3000
    {"prefix", "{n:03} {name}.{ext}", 0},
};

RenumberRefusal Refuse(std::string text) { return {std::move(text)}; }

// "{n}", "{n:03}", "{name}", "{ext}": the field between the braces.
std::optional<TemplatePiece> FieldOf(std::string_view inside) {
  if (inside == "n") return TemplatePiece{Field::Number, "", 0};
  if (inside == "name") return TemplatePiece{Field::Name, "", 0};
  if (inside == "ext") return TemplatePiece{Field::Extension, "", 0};
  // The size test admits exactly one width digit after the zero, so "n:03" gives width 3 while
  // "n:3", "n:00" and "n:010" fall through to the unknown-field refusal.
  if (inside.size() == 4 && inside.substr(0, 3) == "n:0" && inside[3] >= '1' && inside[3] <= '9')
    return TemplatePiece{Field::Number, "", inside[3] - '0'};
  return std::nullopt;
}

// Neighbouring characters gather in one Text piece: "a{{b" becomes the single piece "a{b". NewName
// relies on this when it looks for a dot at the end of the piece just before the extension.
void AddText(std::vector<TemplatePiece>& pieces, char c) {
  if (pieces.empty() || pieces.back().field != Field::Text) pieces.push_back({Field::Text, "", 0});
  pieces.back().text += c;
}

bool IsSeparator(char c) { return c == ' ' || c == '.' || c == '-' || c == '_'; }

std::string Folded(std::string_view name) { return LowerAscii(name); }

// Characters no FAT or exFAT name may hold.
bool ForbiddenInLongName(unsigned char c) {
  // The parameter is unsigned so that UTF-8 bytes from 0x80 up do not turn negative and count as
  // control characters.
  return c < 0x20 || c == 0x7f ||
         std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) != std::string_view::npos;
}

// What DOS takes in a short name beside letters and digits.
bool AllowedInShortName(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A long name's length as FAT and exFAT count it: in UTF-16 units.
std::size_t Utf16Length(std::string_view name) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // Only lead bytes count: a two-byte letter such as c3 a9 adds 1, a four-byte character
    // starting with f0 adds 2.
    if ((c & 0xc0) == 0x80) continue;  // a continuation byte
    units += c >= 0xf0 ? 2 : 1;        // beyond the basic plane: a surrogate pair
  }
  return units;
}

// Gives the reason, or "" for a name that fits. NameRuleBroken calls it last, after it has turned
// away empty names and names ending in a dot.
std::string ShortNameBroken(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  // The test for npos matters: npos + 1 wraps to 0, which would make the whole name its own
  // extension.
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (ext.find('.') != std::string_view::npos) return "it holds more than one dot";
  // "001 Title.mp3" is refused here, its base being nine characters long; "001 Abc.mp3" gets past
  // this test but fails the next one, because the blank is not an allowed character.
  if (base.empty() || base.size() > 8 || ext.size() > 3)
    return "it is not an 8.3 name (eight characters, a dot, three)";
  for (const char c : name) {
    if (c != '.' && !AllowedInShortName(static_cast<unsigned char>(c)))
      return "it holds a character an 8.3 name cannot hold";
  }
  return "";
}

}  // namespace

Expected<NumberTemplate, RenumberRefusal> ParseNumberTemplate(std::string_view text) {
  int most = 0;
  // A preset's word is swapped for its pattern, which then runs through the same parser as a
  // user's template. The same pattern typed out by hand carries no limit.
  for (const Preset& preset : kPresets) {
    if (text == preset.word) {
      text = preset.pattern;
      most = preset.most;
    }
  }
  NumberTemplate pattern{{}, most};
  bool numbered = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '/' || c == '\\')
      return Refuse("a renumbering template cannot hold '/' or '\\': a file keeps its folder");
    // Doubled braces must be tested before single ones, or "{{" would open a field. So "{{n}}" is
    // the plain text "{n}" and does not count as the number.
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      AddText(pattern.pieces, c);
      ++i;
      continue;
    }
    if (c == '}') return Refuse("a '}' in the renumbering template closes nothing (write '}}')");
    if (c != '{') {
      AddText(pattern.pieces, c);
      continue;
    }
    const std::size_t close = text.find('}', i);
    if (close == std::string_view::npos)
      return Refuse("a '{' in the renumbering template is not closed (write '{{')");
    // For "{n:03}" at i = 0 the closing brace is at 5, so four characters, "n:03", are taken.
    const std::string_view inside = text.substr(i + 1, close - i - 1);
    const std::optional<TemplatePiece> field = FieldOf(inside);
    if (!field) {
      return Refuse("unknown field '{" + std::string(inside) +
                    "}' in the renumbering template (known: {n}, {n:03}, {name}, {ext})");
    }
    numbered = numbered || field->field == Field::Number;
    pattern.pieces.push_back(*field);
    // The loop's own ++i then steps past the closing brace. In "{n}}}" the field ends at the first
    // '}', and the remaining two become one literal brace.
    i = close;
  }
  if (!numbered) return Refuse("a renumbering template needs the number, {n} or {n:03}");
  return pattern;
}

std::string ExtensionOf(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // With rfind, "a.tar.gz" gives "gz"; ".hidden" has no extension, and neither does a name ending
  // in its only dot.
  if (dot == std::string_view::npos || dot == 0) return "";
  return std::string(file_name.substr(dot + 1));
}

// Taking the old number off lets files be numbered again without numbers piling up: "001
// Title.mp3" as the fifth file becomes "005 Title.mp3" under the prefix preset, not "005 001
// Title.mp3".
std::string NameWithoutNumber(std::string_view file_name) {
  const std::string ext = ExtensionOf(file_name);
  const std::string_view base =
      ext.empty() ? file_name : file_name.substr(0, file_name.size() - ext.size() - 1);
  std::size_t i = 0;
  while (i < base.size() && base[i] >= '0' && base[i] <= '9') ++i;
  // Separators are skipped only after digits, so "- Title.mp3" keeps its dash. No separator is
  // required after the digits: "3rd.mp3" gives "rd".
  if (i == 0) return std::string(base);
  while (i < base.size() && IsSeparator(base[i])) ++i;
  if (i == base.size()) return std::string(base);  // nothing but a number
  return std::string(base.substr(i));
}

std::string NewName(const NumberTemplate& pattern, int n, std::string_view file_name) {
  const std::string ext = ExtensionOf(file_name);
  std::string name;
  for (std::size_t k = 0; k < pattern.pieces.size(); ++k) {
    const TemplatePiece& piece = pattern.pieces[k];
    switch (piece.field) {
      case Field::Text: {
        // Only the last character of the text directly before the extension field is dropped. "{n}
        // v.{ext}" gives "1 v" for a file without an extension, while a dot elsewhere in the
        // template stays.
        const bool dot_before_no_ext = ext.empty() && k + 1 < pattern.pieces.size() &&
                                       pattern.pieces[k + 1].field == Field::Extension &&
                                       !piece.text.empty() && piece.text.back() == '.';
        name += dot_before_no_ext ? piece.text.substr(0, piece.text.size() - 1) : piece.text;
        break;
      }
      case Field::Number: {
        const std::string digits = std::to_string(n);
        // The width is a minimum: with width 3, 7 becomes "007" and 1000 stays "1000".
        if (digits.size() < static_cast<std::size_t>(piece.width))
          name.append(static_cast<std::size_t>(piece.width) - digits.size(), '0');
        name += digits;
        break;
      }
      case Field::Name: name += NameWithoutNumber(file_name); break;
      case Field::Extension: name += ext; break;
    }
  }
  return name;
}

std::string NameRuleBroken(std::string_view name, NameRules rules) {
  // This comes first because name.back() below needs a name that is not empty.
  if (name.empty() || name == "." || name == "..") return "it is no name";
  for (const char c : name) {
    if (ForbiddenInLongName(static_cast<unsigned char>(c)))
      return "it holds a character FAT names cannot hold";
  }
  if (name.back() == '.' || name.back() == ' ') return "it ends in a dot or a blank";
  if (Utf16Length(name) > 255) return "it is longer than 255 characters";
  if (rules == NameRules::ShortNames) return ShortNameBroken(name);
  return "";
}

Expected<std::vector<Renaming>, RenumberRefusal> PlanRenaming(
    const NumberTemplate& pattern, const std::vector<std::string>& files) {
  // Numbers start at 1, so the file count is also the highest number: dfplayer takes 255 files and
  // refuses 256 before a single name is made.
  if (pattern.most != 0 && files.size() > static_cast<std::size_t>(pattern.most)) {
    return Refuse("the folder holds " + std::to_string(files.size()) +
                  " files to renumber, and this scheme numbers at most " +
                  std::to_string(pattern.most));
  }
  std::vector<Renaming> renamings;
  renamings.reserve(files.size());
  int n = 0;
  for (const std::string& file : files) renamings.push_back({file, NewName(pattern, ++n, file)});
  return renamings;
}

std::optional<RenumberRefusal> CheckRenaming(const std::vector<Renaming>& renamings,
                                             const std::vector<std::string>& folder,
                                             NameRules rules) {
  std::set<std::string> now;  // folded: every name the folder holds
  for (const std::string& name : folder) now.insert(Folded(name));
  // The run's own two names are reserved even when the folder does not hold them yet, so no file
  // can be renamed onto them.
  now.insert(Folded(kListFileName));
  now.insert(Folded(kHoldingDirectory));
  std::map<std::string, std::string> given;  // folded new name -> the file that gets it
  for (const Renaming& renaming : renamings) {
    const std::string shown = Printable(renaming.from) + " -> " + Printable(renaming.to);
    if (const std::string broken = NameRuleBroken(renaming.to, rules); !broken.empty())
      return Refuse("cannot renumber " + shown + ": " + broken);
    const std::string to = Folded(renaming.to);
    // A file may keep its name or change only its letter case. A name held by another entry is
    // refused even if that entry is to be renamed too: 002.mp3 cannot become 001.mp3 while 001.mp3
    // is there.
    if (to != Folded(renaming.from) && now.count(to) != 0)
      return Refuse("cannot renumber " + shown + ": another entry of the folder has that name");
    // emplace leaves an existing entry alone, so on a clash `at` still points to the file that
    // claimed the name first, and the refusal can name both.
    const auto [at, fresh] = given.emplace(to, renaming.from);
    if (!fresh)
      return Refuse("cannot renumber " + shown + ": " + Printable(at->second) +
                    " gets the same name");
  }
  return std::nullopt;
}

}  // namespace kovalin::rebuild

namespace kovalin::rebuild {

namespace {

// ParseMapText compares this line exactly; changing it makes maps written earlier unreadable.
constexpr std::string_view kMapHeader = "kovalin renumbering 1";

// Used for both writing and parsing, so the words cannot drift apart. A new stage needs a case
// here and a place in ParseMapText's list of stages.
std::string_view StageWord(MapStage stage) {
  switch (stage) {
    case MapStage::Renaming: return "renaming";
    case MapStage::Renamed: return "renamed";
    case MapStage::Undoing: return "undoing";
  }
  return "";
}

bool HasControl(std::string_view name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

}  // namespace

// Layout: the header, the stage word, then one "from TAB to" line per row, and, if there are
// earlier rows, a line "earlier" followed by those. Each line ends in LF, the last one too, which
// ParseMapText insists on.
std::string MapText(const NameMap& map) {
  std::string text = std::string(kMapHeader) + "\n" + std::string(StageWord(map.stage)) + "\n";
  for (const Renaming& row : map.rows) text += row.from + "\t" + row.to + "\n";
  if (!map.earlier.empty()) text += "earlier\n";
  for (const Renaming& row : map.earlier) text += row.from + "\t" + row.to + "\n";
  return text;
}

std::optional<NameMap> ParseMapText(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (lines.size() < 2 || lines[0] != kMapHeader) return std::nullopt;
  NameMap map;
  bool known = false;
  for (const MapStage stage : {MapStage::Renaming, MapStage::Renamed, MapStage::Undoing}) {
    if (lines[1] == StageWord(stage)) {
      map.stage = stage;
      known = true;
    }
  }
  if (!known) return std::nullopt;
  // Rows go to map.rows until the "earlier" line redirects them. A second such line is no longer
  // special, has no tab, and so fails the whole parse.
  std::vector<Renaming>* rows = &map.rows;
  for (std::size_t k = 2; k < lines.size(); ++k) {
    if (lines[k] == "earlier" && rows == &map.rows) {
      rows = &map.earlier;
      continue;
    }
    const std::size_t tab = lines[k].find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    Renaming row{std::string(lines[k].substr(0, tab)), std::string(lines[k].substr(tab + 1))};
    // The line was split at its first tab, so a further tab ends up in row.to and is refused here
    // as a control character.
    if (row.from.empty() || row.to.empty() || HasControl(row.from) || HasControl(row.to))
      return std::nullopt;
    rows->push_back(std::move(row));
  }
  return map;
}

// With earlier x.mp3 -> 001.mp3 and y.mp3 -> 002.mp3, and rows 001.mp3 -> 010.mp3, the result is
// x.mp3 -> 010.mp3, then y.mp3 -> 002.mp3, which was not renamed again. Names are matched exactly,
// case included.
std::vector<Renaming> Composed(const std::vector<Renaming>& earlier,
                               const std::vector<Renaming>& rows) {
  std::map<std::string, std::string> before;  // a name `earlier` gave -> the name it took
  for (const Renaming& row : earlier) before.emplace(row.to, row.from);
  std::vector<Renaming> composed;
  std::set<std::string> named;
  for (const Renaming& row : rows) {
    const auto at = before.find(row.from);
    composed.push_back({at != before.end() ? at->second : row.from, row.to});
    named.insert(row.from);
  }
  for (const Renaming& row : earlier) {
    if (named.count(row.to) == 0) composed.push_back(row);
  }
  return composed;
}

std::vector<Renaming> RenamingsLeft(const NameMap& map, Direction direction,
                                    const std::vector<std::string>& present) {
  const std::set<std::string> here(present.begin(), present.end());
  std::vector<Renaming> left;
  for (const Renaming& row : map.rows) {
    const std::string& from = direction == Direction::Forward ? row.from : row.to;
    const std::string& to = direction == Direction::Forward ? row.to : row.from;
    // The target name is tested first, so a finished row comes back as a renaming to itself
    // instead of vanishing; the result thus still lists each file found, in numbering order. For
    // a.mp3 -> 001.mp3 with 001.mp3 present, Forward gives 001.mp3 -> 001.mp3 and Back gives
    // 001.mp3 -> a.mp3.
    if (here.count(to) != 0) {
      left.push_back({to, to});
    } else if (here.count(from) != 0) {
      left.push_back({from, to});
    }
  }
  return left;
}

}  // namespace kovalin::rebuild
