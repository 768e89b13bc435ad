#pragma once
// kovalin's exit codes, each with one meaning, and the table that tells them: --help
// prints it, and a test holds the manual page and the README to it. A run that ends
// with the failure report exits with the failure's own number (ExitCodeOf).
#include <string_view>

#include "core/failure.h"

namespace kovalin {

enum class Exit : int {
  Done = 0,             // complete: every file in name order on disk
  FilesHeld = 1,        // files were left in the holding directory
  CannotList = 1,       // --list or --dry-run: the directory cannot be listed
  Usage = 2,            // the command line was wrong, or a directory cannot be entered
  NotInTableOrder = 3,  // complete, but not every file in table order
  // Complete, but the mounted volume shows neither the order nor the entries' places.
  OrderUnverified = 10,
  OwnOrder = 4,      // the file system keeps its own order: nothing touched
  OutputFailed = 6,  // standard output could not be written
  // Nothing moved: ordering would harm the volume (long names the msdos driver cannot
  // see) or could not finish; stderr says why and what to do.
  Refused = 8,
  // --image, and nothing was written:
  ImageInUse = 20,     // the volume is mounted, or another run holds it
  NotAVolume = 21,     // no FAT or exFAT volume there
  BadVolume = 22,      // a check of the volume fails (stderr names it)
  DirtyVolume = 23,    // marked as not cleanly unmounted
  NoJournalRoom = 24,  // neither free clusters nor slack can hold the journal
  // --unmount and --eject:
  VolumeBusy = 26,      // a process holds the mounted stick: nothing changed
  NotUnmounted = 27,    // it cannot be unmounted or opened (no service, not allowed)
  LeftUnmounted = 28,   // it could not be mounted again, or a journal waits on it
  ImageNotOpened = 29,  // --image: the user may not open the image or device
  // The failure report "Permission denied": its own number is Busy's.
  PermissionDeniedReport = 69,
  Busy = 70,      // another run holds the directory: nothing done
  Stopped = 130,  // asked to stop (Ctrl-C, SIGTERM) before anything moved: nothing changed
};

constexpr int Code(Exit exit) { return static_cast<int>(exit); }

// The exit code of a run that the failure report ends: the report's error number, but
// for the one number that another run holding the directory already means.
constexpr int ExitCodeOf(RuntimeError error) {
  if (error == RuntimeError::PermissionDenied) return Code(Exit::PermissionDeniedReport);
  return Code(error);
}

// Whose number a code is: kovalin's own, or a failure report's that the row tells of.
enum class ExitSource { Own, Report };

// One row of the table: a code and what it tells, in lines of --help's width.
struct ExitMeaning {
  int code;
  ExitSource source;
  std::string_view meaning;  // lines separated by '\n'
};

// Every code a run ends with, once. The failure report's other numbers stand for
// themselves (kOtherExitCodes).
inline constexpr ExitMeaning kExitMeanings[] = {
    {0, ExitSource::Own,
     "every file is in name order on disk (or the option did its job); where\n"
     "the file system cannot show its order while mounted, stderr says so"},
    {1, ExitSource::Own,
     "files were left in the holding directory \"zk_temp\"; or the directory\n"
     "cannot be listed (--list, --dry-run)"},
    {2, ExitSource::Own, "the command line was wrong or the directory cannot be entered"},
    {3, ExitSource::Own,
     "the run completed, but files kept their place or the order was not made\n"
     "(each file and the cause are named on stderr)"},
    {4, ExitSource::Own, "nothing was touched: the file system keeps its own order of entries"},
    {6, ExitSource::Own, "standard output could not be written"},
    {8, ExitSource::Own,
     "nothing was moved: the volume cannot be ordered without harm (stderr\n"
     "says why), e.g. long names on a volume mounted with the msdos driver,\n"
     "or, under kovalin's own options, a directory that cannot be written"},
    {10, ExitSource::Own,
     "every file was written back, but the order on disk cannot be checked while\n"
     "the volume is mounted (exFAT through FUSE, its device unreadable); --unmount\n"
     "or --image gives the exact order"},
    {20, ExitSource::Own, "--image wrote nothing: the volume is mounted or in use"},
    {21, ExitSource::Own,
     "--image wrote nothing: PATH holds no FAT or exFAT volume (--unmount: the\n"
     "directory is on none)"},
    {22, ExitSource::Own,
     "--image wrote nothing: a check of the volume fails (stderr names it); so\n"
     "did --unmount, which mounted the stick again"},
    {23, ExitSource::Own, "--image wrote nothing: the volume is marked not cleanly unmounted"},
    {24, ExitSource::Own, "--image wrote nothing: no free room or slack can hold the journal"},
    {26, ExitSource::Own,
     "--unmount changed nothing: a process has a file or folder open on the\n"
     "stick (stderr names each)"},
    {27, ExitSource::Own,
     "--unmount changed nothing, or only unmounted and mounted the stick again:\n"
     "it cannot be unmounted or opened (no udisks2 and not root, not allowed)"},
    {28, ExitSource::Own,
     "--unmount left the stick unmounted: it cannot be mounted again, or a\n"
     "write failed and the next run completes the order (stderr says which)"},
    {29, ExitSource::Own,
     "--image wrote nothing: the image or device may not be opened by this user\n"
     "(stderr says what works: root, or --unmount on the mounted stick)"},
    {58, ExitSource::Report,
     "nothing was moved: a name the run needs is taken (another user's\n"
     "kovalin.map or zk_temp, a kovalin.map that is not an interrupted run's\n"
     "list file, held files that clash with files here); stderr names it"},
    {67, ExitSource::Report,
     "nothing was done: the run may have too few files open at once (ulimit -n),\n"
     "or cannot tell whose kovalin.map or zk_temp is for want of them"},
    {69, ExitSource::Report,
     "the failure report \"Permission denied\" (error 70) ended the run; its own\n"
     "number is not used, as 70 tells of another run"},
    {70, ExitSource::Own, "nothing was done: another run of kovalin is ordering the directory"},
    {130, ExitSource::Own, "stopped (Ctrl-C, SIGTERM) before anything moved: nothing changed"},
};

// What the codes the table does not name tell.
inline constexpr std::string_view kOtherExitCodes =
    "the failure report ended the run; the code is its error number";

}  // namespace kovalin
