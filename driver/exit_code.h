#pragma once
// kovalin's exit codes. A run that ends with the failure report exits with the
// failure's own number (Code(RuntimeError)); every other end has a name here.
namespace kovalin {

enum class Exit : int {
  Done = 0,             // complete: every file in name order on disk
  FilesHeld = 1,        // files were left in the holding directory
  CannotList = 1,       // --list or --dry-run: the directory cannot be listed
  Usage = 2,            // the command line was wrong, or a directory cannot be entered
  NotInTableOrder = 3,  // complete, but not every file in table order
  OwnOrder = 4,         // the file system keeps its own order: nothing touched
  OutputFailed = 6,     // standard output could not be written
  // Nothing moved: ordering would harm the volume (long names the msdos driver cannot
  // see) or could not finish; stderr says why and what to do.
  Refused = 8,
  // --image, and nothing was written:
  ImageInUse = 20,     // the volume is mounted, or another run holds it
  NotAVolume = 21,     // no FAT or exFAT volume there
  BadVolume = 22,      // a check of the volume fails (stderr names it)
  DirtyVolume = 23,    // marked as not cleanly unmounted
  NoJournalRoom = 24,  // neither free clusters nor slack can hold the journal
  Busy = 70,           // another run holds the directory: nothing done
  Stopped = 130,       // asked to stop (Ctrl-C, SIGTERM) before anything moved: nothing changed
};

constexpr int Code(Exit exit) { return static_cast<int>(exit); }

}  // namespace kovalin
