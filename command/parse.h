// Parsing of kvcommand's command lines: pure functions over text, no file system access.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/ascii_case.h"

namespace kovalin::command {

// A message for the user, in the words a DOS interpreter would use ("Syntax error").
struct ParseError {
  std::string message;
  bool operator==(const ParseError&) const = default;
};

enum class RedirectMode { none, truncate, append };

struct Redirection {
  RedirectMode mode = RedirectMode::none;
  std::string target;  // as written, "\" already turned into "/"
  bool operator==(const Redirection&) const = default;
};

// One command line, split up: the command word, its words (switches split off, quotes
// removed), and where its output goes.
struct InterpreterLine {
  std::string name;                // as typed; compare with equals_ignoring_case
  std::vector<std::string> words;  // "*.*/B" becomes "*.*", "/B"
  Redirection output;
  bool operator==(const InterpreterLine&) const = default;
};

// Splits a command line. ">" or ">>" may stand anywhere outside quotes, with or without
// blanks before the file name; a second one is refused, and so are "<" and "|".
// A blank or empty line gives an empty name.
std::variant<InterpreterLine, ParseError> ParseInterpreterLine(std::string_view text);

// True when the redirection target is the NUL device ("nul" or "nul:", any case).
bool IsNulDevice(std::string_view target);

// The one ASCII case folding of names.
using ::kovalin::EqualsIgnoringCase;

// DOS names use "\" as the separator; the host wants "/".
std::string ToHostPath(std::string_view dos_name);

enum class AttributeFilter { files_and_directories, everything, files_only, directories_only };

struct DirOptions {
  bool bare = false;
  AttributeFilter filter = AttributeFilter::files_and_directories;
  std::string pattern = "*.*";
  bool operator==(const DirOptions&) const = default;
};

// DIR's words: one file pattern (default "*.*"), "/B", and "/A" with an optional ":" and
// "D" or "-D". Switches in any case.
std::variant<DirOptions, ParseError> ParseDirArguments(const std::vector<std::string>& words);

// True when name (no directory part) matches a DOS-style pattern: "*" and "?" wildcards,
// any case; "*.*" matches every name, and "X.*" also matches "X" without an extension.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

struct DeltreeOptions {
  bool ask = true;  // false with "/Y" or "-y"
  std::vector<std::string> names;
  bool operator==(const DeltreeOptions&) const = default;
};

std::variant<DeltreeOptions, ParseError> ParseDeltreeArguments(
    const std::vector<std::string>& words);

// DELTREE works only on names in the current directory: nothing absolute, no separator,
// no "." or "..", no wildcards. Returns the reason for a refusal.
std::optional<std::string> DeltreeNameProblem(std::string_view name);

}  // namespace kovalin::command
