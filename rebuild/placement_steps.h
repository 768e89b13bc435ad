#pragma once
// The rebuild's side of placement: the room check before anything moves, the
// placeholders of the second pass, and their removal.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/directory_slots.h"
#include "platform/file_state.h"
#include "rebuild/placement.h"

namespace kovalin::rebuild {

class Notes;

// Whether the directory can hold every file once it is written back.
struct RoomCheck {
  int size = 0;             // entries a fixed directory has
  int missing = 0;          // entries the files would need beyond it
  bool winnt_fits = false;  // under shortname=winnt they would fit
};

// One line: what stops a run whose files the directory cannot hold once written back,
// and what helps.
std::string NoRoomLine(const RoomCheck& room);

class Placer;

// The room check of a run and of its dry run alike: the files `moving` (names on disk)
// written back, with zk_temp still to be made unless one that holds entries is kept.
RoomCheck CheckRoomToReturn(const Placer& placer, const std::vector<std::string>& moving);
// The same before the listing, which itself needs room: the list file and zk_temp are
// made in a directory that still holds every file, so a fixed root with an entry or two
// free refuses here (every file of the directory counted as moving), not in a failed
// creation.
RoomCheck CheckRoomBeforeListing();

class Placer {
 public:
  // Reads the mount's options and the current directory's slots: through the FAT
  // driver, or from an exFAT volume's device. Where neither shows them (btrfs, tmpfs, a
  // device the user cannot read) every step does nothing.
  Placer();
  bool active() const { return active_; }
  // Why the places of the entries are unknown on a volume where gaps matter ("" when
  // they are known, or do not matter).
  const std::string& blindness() const { return blind_; }
  dos::VolumeDriver driver() const { return options_.driver; }

  // Before anything moves: `moving` are the files (their names on disk) that go to the
  // holding directory and come back, in table order; `made` are the entries made
  // before they leave (zk_temp, where it is still to be made).
  RoomCheck CheckRoom(const std::vector<std::string>& moving,
                      const std::vector<std::string>& made) const;
  // Whether a new entry of this name fits (always, in a directory that can grow).
  bool HasRoomFor(std::string_view name) const;

  // Before anything moves: the entry `name` stays where it is, and every file written
  // back must land after it ("" for none).
  void StayAfter(const std::string& name) { last_home_ = name; }

  // Before the second pass. `taken` are the names no placeholder may have (every name
  // of the table, wherever its file is now).
  void StartSecondPass(std::set<std::string> taken);
  // Right before the file `name` goes home: fills the gaps in front of the last file
  // written that this one would take.
  void BeforeFile(const std::string& name);
  void AfterFile(const std::string& name, bool came_home);
  // After the second pass: deletes every placeholder that is still the file this run
  // made (a file put under its name meanwhile is kept); lines for the user.
  // Returns how many files of placeholder names stay.
  int Finish(Notes& notes);

  // Gaps that placeholders could not fill: the files named came home in front of
  // files written before them.
  const std::vector<std::string>& unfilled() const { return unfilled_; }

  // The names of the directory in the order of their entries on disk, where the
  // listing does not show it (exFAT through FUSE lists the newest first): as they stand
  // now (read afresh), or as the placer last read them (a fresh placer: when it was made).
  std::vector<std::string> OnDiskOrder() const;
  std::vector<std::string> OrderAsRead() const;

 private:
  dos::Result<dos::DirectorySlots> Scan() const;
  void Rescan();
  bool CreatePlaceholder();

  bool active_ = false;
  std::string blind_;
  dos::MountOptions options_;
  dos::EntryPlaces places_ = dos::EntryPlaces::Nowhere;  // where Scan reads the slots
  dos::InodeNumbers numbers_ =
      dos::InodeNumbers::HandedOutAgain;  // whether a placeholder's number holds
  dos::DirectorySlots slots_;
  SlotMap map_;
  int floor_ = 0;
  std::string last_home_;
  std::set<int> phantoms_;  // slots readdir skips but the driver does not reuse (a label)
  std::set<std::string> taken_;
  int next_number_ = 1;
  // Each placeholder made, with the state it had once written (empty where it could
  // not be read: then it cannot be told from another file).
  struct Made {
    std::string name;
    std::optional<dos::FileState> state;
  };
  std::vector<Made> placeholders_;
  std::vector<std::string> unfilled_;
  std::string fill_error_;
};

// A run interrupted after it wrote placeholders leaves them behind: they are deleted,
// each only when its name and its bytes are a placeholder's (or the start of one, as a
// power cut leaves it), it is the running user's own, and the directory holds an
// interrupted run's list file or holding directory: nowhere else did a run make one.
// Returns how many such files stay (they could not be deleted).
int RemoveLeftPlaceholders();

}  // namespace kovalin::rebuild
