// The rules of --rules read from their file's bytes, matched against folders, and laid
// over the run's options folder by folder.
#include "driver/rules.h"

#include <algorithm>

namespace kovalin {
namespace {

constexpr std::string_view kBlanks = " \t";

// A line's words: runs of other than blanks, where a double-quoted stretch holds
// blanks too (its quotes taken away).
Expected<std::vector<std::string>, std::string> WordsOf(std::string_view line) {
  std::vector<std::string> words;
  std::size_t k = 0;
  while (k < line.size()) {
    if (kBlanks.find(line[k]) != std::string_view::npos) {
      ++k;
      continue;
    }
    std::string word;
    while (k < line.size() && kBlanks.find(line[k]) == std::string_view::npos) {
      if (line[k] != '"') {
        word += line[k++];
        continue;
      }
      const std::size_t close = line.find('"', k + 1);
      if (close == std::string_view::npos) return std::string("a quote is not closed");
      word += line.substr(k + 1, close - k - 1);
      // Goes on right after the closing quote without ending the word; only a blank or the line's
      // end does that.
      k = close + 1;
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::vector<std::string> PartsOf(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The <= lets a trailing slash yield a last empty part: "a/" gives "a" and "", and an empty path
  // gives one empty part. PatternFault and PlaylistFault rely on this to find empty folder names.
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// Whether a shell pattern's brackets close: an unclosed "[" is a slip, not a name.
bool BracketsClose(std::string_view part) {
  for (std::size_t k = 0; k < part.size(); ++k) {
    // A backslash takes the next character with it, so an escaped "[" opens nothing.
    if (part[k] == '\\') {
      ++k;
      continue;
    }
    if (part[k] != '[') continue;
    std::size_t close = k + 1;
    // A "]" right after the opening, or after its "!" or "^", is a member of the set and does not
    // close it. "[]a]" closes at its last character, while "[]" counts as unclosed.
    if (close < part.size() && (part[close] == '!' || part[close] == '^')) ++close;
    if (close < part.size() && part[close] == ']') ++close;  // "[]...]" holds a "]"
    close = part.find(']', close);
    if (close == std::string_view::npos) return false;
    k = close;
  }
  return true;
}

// What is wrong with a pattern; nothing where it is good. "." alone is the top folder.
std::optional<std::string> PatternFault(std::string_view pattern) {
  // "." is let through before the loop, which refuses it as a part of anything longer.
  if (pattern == ".") return std::nullopt;
  if (pattern.starts_with('/'))
    return "the pattern '" + std::string(pattern) + "' is absolute; a rule's folders are " +
           "relative to the folder ordered";
  for (const std::string& part : PartsOf(pattern)) {
    if (part.empty()) return "the pattern '" + std::string(pattern) + "' has an empty folder name";
    if (part == "." || part == "..")
      return "the pattern '" + std::string(pattern) + "' holds '" + part + "'";
    // Only a part that is exactly "**" spans folders in MatchParts, so "a**" is refused instead of
    // being matched as a plain pattern.
    if (part != "**" && part.find("**") != std::string::npos)
      return "the pattern '" + std::string(pattern) + "': '**' stands alone between slashes";
    if (!BracketsClose(part))
      return "the pattern '" + std::string(pattern) + "' has a '[' that is not closed";
  }
  return std::nullopt;
}

// What is wrong with a rule's playlist path; nothing where it lies inside the top folder.
std::optional<std::string> PlaylistFault(std::string_view path) {
  if (path.starts_with('/') || path.find("://") != std::string_view::npos)
    return "the playlist '" + std::string(path) + "' must be relative to the folder ordered";
  // Any ".." is refused, even in a path such as a/../b that would end up inside the top folder
  // again.
  for (const std::string& part : PartsOf(path)) {
    if (part == "..")
      return "the playlist '" + std::string(path) + "' leads out of the folder ordered";
    if (part.empty() || part == ".")
      return "the playlist '" + std::string(path) + "' has an empty or '.' folder name";
  }
  return std::nullopt;
}

bool MatchParts(const std::vector<std::string>& pattern, std::size_t p,
                const std::vector<std::string>& folder, std::size_t f, dos::NameCase name_case) {
  // Both must run out together: the pattern "a" does not match the folder a/b.
  if (p == pattern.size()) return f == folder.size();
  if (pattern[p] == "**") {
    // Any number of folders: none, or one more and "**" again. Rules are short, the
    // depth of a path bounded, so the tries stay few.
    for (std::size_t skip = f; skip <= folder.size(); ++skip) {
      if (MatchParts(pattern, p + 1, folder, skip, name_case)) return true;
    }
    return false;
  }
  // Each part is matched against one folder name, so a "*" does not reach across a slash.
  return f < folder.size() && dos::MatchesShellPattern(pattern[p], folder[f], name_case) &&
         MatchParts(pattern, p + 1, folder, f + 1, name_case);
}

}  // namespace

// The first faulty line ends the reading with its number, and no rules are returned, not even the
// good ones before it.
Expected<std::vector<FolderRule>, RuleError> ParseRules(std::string_view bytes,
                                                        const OrderOptions& defaults) {
  std::vector<FolderRule> rules;
  int number = 0;
  while (!bytes.empty()) {
    // Blank and comment lines count too, so the number in an error is the line's number in the
    // file, from 1.
    ++number;
    const std::size_t end = std::min(bytes.find('\n'), bytes.size());
    std::string_view line = bytes.substr(0, end);
    // The last line may lack its line end; the min keeps the cut within the bytes left.
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > kLongestRuleLine) {
      return RuleError{number,
                       "the line is longer than " + std::to_string(kLongestRuleLine) + " bytes"};
    }
    if (line.find('\0') != std::string_view::npos)
      return RuleError{number, "the line holds a NUL byte"};
    const std::size_t first = line.find_first_not_of(kBlanks);
    // A "#" opens a comment only as the first character after the blanks; further on it belongs to
    // a word. Past this test the line holds a word, which the call of front() below needs.
    if (first == std::string_view::npos || line[first] == '#') continue;
    Expected<std::vector<std::string>, std::string> words = WordsOf(line);
    if (!words.ok()) return RuleError{number, words.error()};
    const std::vector<std::string>& all = words.value();
    FolderRule rule;
    rule.line = number;
    rule.pattern = all.front();
    if (const std::optional<std::string> fault = PatternFault(rule.pattern))
      return RuleError{number, *fault};
    if (all.size() == 1)
      return RuleError{number, "the rule for '" + rule.pattern + "' gives no option"};
    // The top folder's rule keeps its parts empty, and RuleMatches gives the top folder no parts
    // either, so the two match.
    if (rule.pattern != ".") rule.parts = PartsOf(rule.pattern);
    // The playlist a rule names is its own: the command line's is not read from there.
    OrderOptions base = defaults;
    // With the default cleared, a playlist found after the reading must come from the rule itself.
    // Only that one is checked by PlaylistFault; otherwise the default is put back.
    base.playlist.reset();
    // These views point into `words`, which must outlive the reading of the options.
    const std::vector<std::string_view> options(all.begin() + 1, all.end());
    Expected<OrderOptions, std::string> read = ReadOrderOptions(options, base);
    if (!read.ok()) return RuleError{number, read.error()};
    rule.options = std::move(read).value();
    rule.playlist = rule.options.playlist;
    if (!rule.playlist) rule.options.playlist = defaults.playlist;
    if (rule.playlist) {
      if (const std::optional<std::string> fault = PlaylistFault(*rule.playlist))
        return RuleError{number, *fault};
    }
    rules.push_back(std::move(rule));
  }
  return rules;
}

bool RuleMatches(const FolderRule& rule, std::string_view folder, dos::NameCase name_case) {
  // PartsOf would turn the top folder's "" into one empty part, which the empty parts of a "."
  // rule would not match.
  const std::vector<std::string> parts =
      folder.empty() ? std::vector<std::string>() : PartsOf(folder);
  return MatchParts(rule.parts, 0, parts, 0, name_case);
}

const FolderRule* RuleFor(const FolderRules& rules, std::string_view folder,
                          dos::NameCase name_case) {
  // Searched from the end, so the last matching rule wins: general rules go first in the file,
  // exceptions after them. The pointer returned leads into `rules` and holds as long as that list
  // is unchanged.
  for (auto rule = rules.rules.rbegin(); rule != rules.rules.rend(); ++rule) {
    if (RuleMatches(*rule, folder, name_case)) return &*rule;
  }
  return nullptr;
}

RunOptions OptionsInFolder(const RunOptions& options, std::string_view folder,
                           dos::NameCase name_case, std::string* ordered_by) {
  const FolderRule* rule = options.rules ? RuleFor(*options.rules, folder, name_case) : nullptr;
  if (ordered_by != nullptr)
    *ordered_by = rule ? options.rules->file + ":" + std::to_string(rule->line)
                       : std::string("the command line");
  if (rule == nullptr) return options;
  // A rule replaces just the ordering, the `last` setting and, where its paths are filled in, the
  // playlist; everything else stays the run's. What the rule does not mention comes from the
  // defaults ParseRules started from, not from an earlier matching rule.
  RunOptions here = options;
  here.ordering = rule->options.ordering;
  here.last = rule->options.last;
  // ParseRules sets the playlist's name but not these paths; until they are filled, the run's own
  // playlist stays in force.
  if (rule->playlist_paths) here.playlist = rule->playlist_paths;
  return here;
}

std::string FolderBelowTop(std::string_view path, std::string_view top) {
  // Under the top "." a path is taken to be relative to it already.
  if (top == "." && path != ".") return std::string(path);
  const auto parts = [](std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
      const std::size_t slash = text.find('/');
      // Empty stretches are dropped, so doubled, leading and trailing slashes do not shift the
      // count: "music/" and "music" both have one part.
      if (slash != 0) out.push_back(text.substr(0, slash));
      if (slash == std::string_view::npos) break;
      text.remove_prefix(slash + 1);
    }
    return out;
  };
  const std::vector<std::string_view> above = parts(top);
  const std::vector<std::string_view> all = parts(path);
  std::string below;
  // Drops as many parts as the top has, without comparing them, so `path` must lie at or below
  // `top`. With the top "music", music/a/b gives a/b and music gives "", the top folder's name in
  // the rules.
  for (std::size_t k = above.size(); k < all.size(); ++k)
    below += (below.empty() ? "" : "/") + std::string(all[k]);
  return below;
}

}  // namespace kovalin
