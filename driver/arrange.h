#pragma once
// What kovalin's own options make of the file table between the listing and the
// rebuild: folders join it, excluded names leave it, and it takes the chosen order.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/file_table.h"
#include "core/move_method.h"
#include "core/progress_style.h"
#include "driver/numbers.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "platform/tags/track_tags.h"
#include "rebuild/renumber.h"
#include "sort/collation.h"
#include "sort/order.h"
#include "sort/playlist.h"

namespace kovalin {

struct FolderRules;  // driver/rules.h
namespace rebuild {
struct ProgressRun;  // rebuild/progress.h
}

// The entries of --playlist, each an absolute path.
struct PlaylistPaths {
  std::vector<std::string> paths;
};

// --junk=delete: the junk files (sort/junk.h) are deleted before the run orders the rest.
enum class JunkFiles : unsigned char { Ordered, Deleted };
// -p: where folders cannot be moved safely they keep their places, said in one line,
// instead of the run being refused.
enum class FolderFallback : unsigned char { Refuse, Stay };

// --stamp-times: the files' modification times set to the order, oldest first.
enum class TimeStamps : unsigned char { Kept, Ordered };

// --number: the files get new names from a template (in the run's order), or with
// --number=undo the names they had before.
enum class RenumberMode : unsigned char { Off, Template, Undo };
struct Renumber {
  RenumberMode mode = RenumberMode::Off;
  rebuild::NumberTemplate pattern;
};

struct RunOptions {
  MoveMethod method = MoveMethod::Copy;
  JunkFiles junk_files = JunkFiles::Ordered;
  FolderFallback folder_fallback = FolderFallback::Refuse;
  // --numbers: the listing and the dry run number each entry as a player does.
  std::optional<NumberColumns> numbers;
  TimeStamps times = TimeStamps::Kept;
  Renumber renumber;
  Ordering ordering;
  std::vector<std::string> exclude;  // shell patterns
  std::vector<std::string> last;     // shell patterns of names that go after all others
  std::optional<PlaylistPaths> playlist;
  // --rules: the order options of the folders they match, over those above.
  std::shared_ptr<const FolderRules> rules;
  TableLimit limit = TableLimit::Original;
  ProgressStyle progress;
  // Under --recursive, the line above a directory's counters that names it ("" for none).
  std::string heading;
  // The directory as the user named it, for refusals ("" for the run with no options).
  std::string where;
  // What the directories' runs made, summed for the summary line (null: not summed).
  struct RunTally* tally = nullptr;
  // The status line's run, where one spans the walk on a terminal (null: each folder's own).
  rebuild::ProgressRun* status_run = nullptr;
};

// The summary of a run of kovalin's own options over one or more directories.
struct RunTally {
  int ordered = 0;            // the user's entries that came back in order
  int kept = 0;               // those that kept their place
  int folders = 0;            // the directories rebuilt
  int unordered = 0;          // of those, the ones that do not list their files in table order
  int unverified = 0;         // and the ones whose order on disk could not be checked
  int changed = 0;            // the directories where something was moved
  std::int64_t elapsed = -1;  // the run's time in milliseconds, -1 where not told
};

// Whether a run loads the text services (text/text.h): where its key collates
// (NeedsOf), where letters are compared without case beyond ASCII (an ignored prefix,
// a playlist's entries on a volume that ignores case), on a directory and an image alike
// (an image's names decode without it). The run with no options never does.
enum class TextUse : unsigned char { None, Loaded };
enum class RunTarget : unsigned char { Directory, Image };
TextUse TextUseOf(const RunOptions& options, RunTarget target);

// The name an entry of the table stands for, as the directory holds it.
std::string TableName(const FileTable& table, int slot);

// Whether a name matches one of the patterns.
// (--exclude and --last.)
bool Excluded(const std::vector<std::string>& patterns, const std::string& name,
              dos::NameCase name_case);

// How the volume's names compare, as the playlist's names are matched.
NameMatch MatchOf(dos::NameCase name_case);

// The files --junk=delete deletes: regular files only (never a folder or a link) that
// the junk table names and no --exclude pattern keeps, in the order listed.
std::vector<std::string> JunkFilesOf(const std::vector<dos::DirectoryEntry>& entries,
                                     const std::vector<std::string>& exclude,
                                     dos::NameCase name_case);

// The folders of a directory that a run orders or a walk enters: directories only
// (never a link), and never the holding directory.
std::vector<std::string> FoldersOf(const std::vector<dos::DirectoryEntry>& entries);

// The table's entries 1..EntryCount, read by the listing, put into the run's order.
// `here` is the directory as the file system lists it (for its folders); --order=time
// reads each name's modification time from the directory, --order=tags each file's
// tags. What the user should hear (a tag that cannot be read, a playlist entry that is
// not there) is added to `notes`. Fails when ICU cannot open the collation (its cause
// says why).
Status ArrangeTable(FileTable& table, const RunOptions& options,
                    const std::vector<dos::DirectoryEntry>& here, dos::NameCase name_case,
                    std::vector<std::string>& notes);

// Where a directory's times, tags and place come from when it is not the current
// directory (an unmounted volume's entries): `modified_of` gives a name's time in
// nanoseconds, `tags_of` its tags, and `folder` is the directory's absolute path as the
// playlist's paths name it.
using ModifiedOf = std::function<std::int64_t(const std::string& name)>;
using TagsOf = std::function<dos::TrackTags(const std::string& name)>;
struct FolderReading {
  ModifiedOf modified_of;
  TagsOf tags_of;
  std::string folder;
};
Status ArrangeTable(FileTable& table, const RunOptions& options,
                    const std::vector<dos::DirectoryEntry>& here, dos::NameCase name_case,
                    std::vector<std::string>& notes, const FolderReading& reading);

}  // namespace kovalin
