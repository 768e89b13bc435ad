// kvcommand's command lines taken apart: the words, the redirection, the switches of DIR
// and DELTREE, and DOS's wildcards; text in, no file system touched.
#include "command/parse.h"

#include <algorithm>
#include <cstddef>

#include "core/ascii_case.h"

namespace kovalin::command {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

ParseError SyntaxError() { return ParseError{"Syntax error"}; }

// Glob with "*" and "?", ignoring ASCII case; iterative, with one backtrack point.
bool Glob(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || FoldAsciiCase(pattern[p]) == FoldAsciiCase(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool IsNulDevice(std::string_view target) {
  return EqualsIgnoringCase(target, "nul") || EqualsIgnoringCase(target, "nul:");
}

std::string ToHostPath(std::string_view dos_name) {
  std::string out(dos_name);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::variant<InterpreterLine, ParseError> ParseInterpreterLine(std::string_view text) {
  InterpreterLine line;
  // First pass: take the redirection out, keep the rest of the text as it stands.
  std::string rest;
  bool quoted = false;
  bool redirected = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
      rest += c;
      ++i;
      continue;
    }
    if (quoted) {
      rest += c;
      ++i;
      continue;
    }
    if (c == '<' || c == '|') return SyntaxError();
    if (c != '>') {
      rest += c;
      ++i;
      continue;
    }
    // Two output redirections would leave one of the files half made: refuse them.
    if (redirected) return SyntaxError();
    redirected = true;
    ++i;
    line.output.mode = RedirectMode::truncate;
    if (i < text.size() && text[i] == '>') {
      line.output.mode = RedirectMode::append;
      ++i;
    }
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::string target;
    if (i < text.size() && text[i] == '"') {
      const std::size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) return SyntaxError();
      target = std::string(text.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      while (i < text.size() && !IsBlank(text[i]) && text[i] != '>' && text[i] != '<' &&
             text[i] != '|' && text[i] != '"') {
        target += text[i++];
      }
    }
    if (target.empty()) return SyntaxError();
    line.output.target = ToHostPath(target);
    rest += ' ';  // "dir>x *.*" still separates "dir" from "*.*"
  }
  if (quoted) return SyntaxError();

  // Second pass: the command word, then words split at blanks and before each "/".
  std::size_t i = 0;
  while (i < rest.size() && IsBlank(rest[i])) ++i;
  if (i < rest.size() && rest[i] == '@') ++i;  // "@" only silences echo in batch files
  while (i < rest.size() && !IsBlank(rest[i]) && rest[i] != '/' && rest[i] != '"')
    line.name += rest[i++];

  std::string word;
  bool in_word = false;
  quoted = false;
  auto finish = [&] {
    if (in_word) line.words.push_back(word);
    word.clear();
    in_word = false;
  };
  for (; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (quoted) {
      word += c;
    } else if (IsBlank(c)) {
      finish();
    } else if (c == '/') {
      finish();
      word.push_back('/');  // finish() left it empty
      in_word = true;
    } else {
      word += c;
      in_word = true;
    }
  }
  finish();
  return line;
}

std::variant<DirOptions, ParseError> ParseDirArguments(const std::vector<std::string>& words) {
  DirOptions options;
  bool have_pattern = false;
  for (const std::string& word : words) {
    if (!word.empty() && word[0] == '/') {
      // Upper case serves the comparisons only; the error below shows the switch as typed.
      const std::string body = UpperAscii(std::string_view(word).substr(1));
      if (body == "B") {
        options.bare = true;
        continue;
      }
      if (!body.empty() && body[0] == 'A') {
        std::string_view attributes = std::string_view(body).substr(1);
        // The colon is optional, so "/a:-d" and "/a-d" both leave "-D", and a bare "/a:" counts as
        // "/A". Other letters, as in "/AH", fall through to the invalid switch error.
        if (!attributes.empty() && attributes[0] == ':') attributes.remove_prefix(1);
        if (attributes.empty()) {
          options.filter = AttributeFilter::everything;
          continue;
        }
        if (attributes == "D") {
          options.filter = AttributeFilter::directories_only;
          continue;
        }
        if (attributes == "-D") {
          options.filter = AttributeFilter::files_only;
          continue;
        }
      }
      return ParseError{"Invalid switch - " + word};
    }
    if (have_pattern) return ParseError{"Too many parameters - " + word};
    if (word.find('\\') != std::string::npos || word.find(':') != std::string::npos) {
      return ParseError{"Invalid directory"};
    }
    options.pattern = word.empty() ? "*.*" : word;
    have_pattern = true;
  }
  return options;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*" || pattern == "*") return true;
  if (Glob(pattern, name)) return true;
  // DOS reads a missing extension as an empty one, which ".*" matches.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    // "READ.*" fails on "read" above for want of a dot; cut to "READ", it matches.
    return Glob(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

std::variant<DeltreeOptions, ParseError> ParseDeltreeArguments(
    const std::vector<std::string>& words) {
  DeltreeOptions options;
  for (const std::string& word : words) {
    if (EqualsIgnoringCase(word, "/y") || EqualsIgnoringCase(word, "-y")) {
      options.ask = false;
    } else if (!word.empty() && word[0] == '/') {
      return ParseError{"Invalid switch - " + word};
    } else {
      options.names.push_back(word);
    }
  }
  if (options.names.empty()) return ParseError{"Required parameter missing"};
  return options;
}

std::optional<std::string> DeltreeNameProblem(std::string_view name) {
  const std::string shown(name);
  if (name.find_first_of("*?") != std::string_view::npos)
    return "Wildcards are not supported - " + shown;
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\:") != std::string_view::npos) {
    return "Invalid path, not removed (only a directory here may be removed) - " + shown;
  }
  return std::nullopt;
}

}  // namespace kovalin::command
