#pragma once
// What the recovery of a leftover holding directory does with each held entry. Pure
// decisions; recovery.cpp carries them out.
#include <string>
#include <string_view>
#include <vector>

namespace kovalin::rebuild {

enum class HeldKind { File, NotAFile };
enum class TwinKind { Absent, File, NotAFile, Unknown };
// How the held file's bytes relate to its twin's in the current directory.
enum class Comparison { Identical, HeldIsPrefix, TwinIsPrefix, Different, Unreadable };

enum class RecoveryAction {
  MoveHome,     // no twin: the held file goes back under its name
  DropHeld,     // the twin is complete (identical, or the held one is a cut-off copy of it)
  ReplaceTwin,  // the twin is a cut-off copy of the held file: the held one takes its place
  Conflict,     // two different files of one name: the user must choose
  Leave         // not a file, or not readable: left in the holding directory
};

// `comparison` is looked at only when the twin is a file.
RecoveryAction DecideRecovery(HeldKind held, TwinKind twin, Comparison comparison);

// The home name of a held file. A held name is "zk_temp\" + file name cut at 79
// characters, so a long name comes back cut; the list file of the interrupted run
// tells the full name. `candidates` are the listed names whose held form is `held`;
// `held_is_listed` says that `held` itself is a listed name (then it is the home name).
struct HomeNames {
  bool held_is_listed = false;
  std::vector<std::string> candidates;
};
HomeNames HomeNamesFor(std::string_view held, const std::vector<std::string>& list_items);

// The items of a list file's text: its lines, and the parts of a line between commas
// (the list reader splits a line there).
std::vector<std::string> ListItems(std::string_view text);

}  // namespace kovalin::rebuild
