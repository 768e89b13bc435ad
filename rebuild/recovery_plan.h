#pragma once
// What the recovery of a leftover holding directory does with each held entry. Pure
// decisions; recovery.cpp carries them out.
#include <cstdint>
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
  Leave,        // not a file, not readable, or another user's: left in the holding directory
  NeedsCheck    // the medium holds what no complete copy looks like: fsck.fat first
};

// What the medium shows of a held file and its twin beyond their kinds and bytes. After
// a power cut a directory entry can stand on clusters that the table calls free (it
// fails to read back) or share its clusters with its twin (both are one file's entries,
// byte-identical, with one creation time): deleting either one would free the
// clusters of the other.
struct Evidence {
  bool held_ours = true;        // owned by the running user
  bool twin_ours = true;        // looked at only when a twin is there
  bool held_reads_back = true;  // every byte of the held file could be read
  bool one_file_twice = false;  // byte-identical twins with the same creation time
};

// For byte-identical twins: which one carries the date and time the interrupted run gave
// it. A copy killed after its last write but before its time stamp was set is complete
// yet dated at the moment of the copy, which lies between the writing of the
// interrupted run's list file and now; the file's own stamp normally does not.
enum class StampOrder {
  Same,        // both carry the same date and time
  HeldIsCopy,  // only the held one is dated within the interrupted run
  TwinIsCopy,  // only the twin is dated within the interrupted run
  Unknown      // both, neither, or no list file to tell by
};
// Stamps as (date << 16 | time), which orders like the moments they stand for;
// run_started 0: unknown.
struct RunWindow {
  std::uint32_t run_started = 0;
  std::uint32_t now = 0;
};
StampOrder OrderStamps(std::uint32_t held, std::uint32_t twin, RunWindow window);

// `comparison` is looked at only when the twin is a file, `stamps` only when the two
// are byte-identical.
RecoveryAction DecideRecovery(HeldKind held, TwinKind twin, Comparison comparison,
                              StampOrder stamps = StampOrder::Same, Evidence evidence = {});

// A file that an interrupted run had renamed aside for its delete (zk_temp\zk_temp\NAME):
// it was copied before, so a file of its name here or in zk_temp with the same bytes
// is that copy, and it goes. One with no file of its name anywhere goes home; any other
// stays. A twin that is its second entry on the same clusters (a rename cut in half on
// FAT) is never dropped for: the volume needs a check first.
enum class AsideAction { Drop, MoveHome, Leave, NeedsCheck };
struct AsideEvidence {
  bool identical_twin = false;  // a file of its name, here or held, has its bytes
  bool one_file_twice = false;  // such a twin is the same file's second entry
  bool name_free = false;       // no entry of its name, here or held
  bool ours = true;             // owned by the running user
};
AsideAction DecideAside(AsideEvidence evidence);

// Whether the entry kovalin.map is one a run may write and delete: writing it through a
// second link would overwrite another name's file, and another user's is not ours to
// overwrite.
enum class ListFileEntry { Writable, Linked, NotAFile, NotOurs };
ListFileEntry JudgeListFileEntry(std::uint32_t links, bool regular, bool ours);
// The reason in words, for a refusal.
std::string_view ListFileEntryWords(ListFileEntry entry);

// Whether a file named kovalin.map can be the list file that a run's DIR writes, or
// the part of it written before the run was stopped: names, one per CR LF-ended line,
// each naming an entry that is there (`names`: the directory's and the holding
// directory's), a cut-off last line the start of one. An empty file holds nothing to
// lose. Anything else is a user's file that the run must neither overwrite nor delete.
bool HasListFileForm(std::string_view text, const std::vector<std::string>& names);

// The home name of a held file. A held name is "zk_temp\" + file name, cut where the
// name buffer ends (at 79 characters in older runs), so a long name may come back cut;
// the list file of the interrupted run tells the full name. `candidates` are the listed names whose
// held form is `held`; `held_is_listed` says that `held` itself is a listed name (then it is the
// home name).
struct HomeNames {
  bool held_is_listed = false;
  std::vector<std::string> candidates;
};
// Runs before the long-name services cut held names at 79 characters.
inline constexpr std::size_t kOlderNameBufferCut = 79;
HomeNames HomeNamesFor(std::string_view held, const std::vector<std::string>& list_items);

}  // namespace kovalin::rebuild
