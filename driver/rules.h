#pragma once
// --rules=FILE: how each folder is ordered, by rules read from a file of the user's. A
// line is a folder pattern relative to the folder the run orders, then the order
// options for the folders it matches; "#" starts a comment line. The last rule that
// matches a folder orders it; a folder no rule matches is ordered by the command line.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "driver/arrange.h"
#include "driver/command_line.h"
#include "platform/directories.h"

namespace kovalin {

struct FolderRule {
  int line = 0;                         // in the file, from 1
  std::string pattern;                  // as written: "Audiobooks/**"
  std::vector<std::string> parts;       // its components; "**" is any number of folders
  OrderOptions options;                 // the command line's, with the rule's over them
  std::optional<std::string> playlist;  // the rule's own, relative to the top folder
  // The rule's playlist, read by the engine before anything moves.
  std::optional<PlaylistPaths> playlist_paths;
};

struct FolderRules {
  std::string file;  // as the user named it, for "FILE:LINE"
  std::vector<FolderRule> rules;
};

struct RuleError {
  int line = 0;
  std::string reason;
};

// The longest line a rules file may hold, and the largest file.
inline constexpr std::size_t kLongestRuleLine = 4096;
inline constexpr std::size_t kLargestRulesFile = 1024 * 1024;

// The rules of a file's bytes over the command line's order options: pure. Refused,
// with the line, where a line is longer than kLongestRuleLine, a pattern is malformed
// (empty, absolute, "." or ".." inside it, an unclosed "[", "**" within a name), a
// rule names no option, an option is not an order option or its value is bad, or a
// playlist would lie outside the top folder (absolute, or through "..").
Expected<std::vector<FolderRule>, RuleError> ParseRules(std::string_view bytes,
                                                        const OrderOptions& defaults);

// Whether a rule's pattern matches a folder given by its path below the top folder
// ("" for the top folder itself, "Audiobooks/Book 1" below it). "**" matches any
// number of folders, none included; the other parts match one name each as shell
// patterns, without case where the volume has none.
bool RuleMatches(const FolderRule& rule, std::string_view folder, dos::NameCase name_case);

// The last rule that matches the folder; none where no rule does.
const FolderRule* RuleFor(const FolderRules& rules, std::string_view folder,
                          dos::NameCase name_case);

// The run's options in one folder: the rule's order options over the run's, where a
// rule matches it. `ordered_by`, where given, is set to what ordered the folder
// ("rules.txt:3", or "the command line").
RunOptions OptionsInFolder(const RunOptions& options, std::string_view folder,
                           dos::NameCase name_case, std::string* ordered_by = nullptr);

// A folder's path below the top folder, from the paths the walk gives both: "" for the
// top folder itself.
std::string FolderBelowTop(std::string_view path, std::string_view top);

}  // namespace kovalin
