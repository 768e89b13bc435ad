// What the recovery of a leftover holding directory decides for each held entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filesvc/to_asciiz.h"
#include "rebuild/holding.h"
#include "rebuild/recovery_plan.h"

namespace kovalin::rebuild {
namespace {

TEST(PlaceOfHolding, Table) {
  const auto state = [](std::uint64_t device, std::uint64_t mount, bool root) {
    dos::FileState s;
    s.device = device;
    s.mount = mount;
    s.mount_root = root;
    return s;
  };
  const struct {
    dos::FileState directory, held;
    HoldingPlace place;
  } rows[] = {
      {state(7, 40, false), state(7, 40, false), HoldingPlace::OwnVolume},
      {state(7, 0, false), state(7, 0, false), HoldingPlace::OwnVolume},  // mount ids not told
      {state(7, 40, false), state(9, 52, true),
       HoldingPlace::AnotherVolume},  // a tmpfs mounted there
      {state(7, 40, false), state(9, 40, false), HoldingPlace::AnotherVolume},  // another device
      {state(7, 40, false), state(7, 61, true),
       HoldingPlace::AnotherVolume},  // a bind mount of this one
      {state(7, 40, false), state(7, 61, false),
       HoldingPlace::AnotherVolume},  // reached through another mount
      {state(7, 0, false), state(7, 0, true), HoldingPlace::AnotherVolume},
  };
  for (const auto& row : rows) EXPECT_EQ(PlaceOfHolding(row.directory, row.held), row.place);
}

TEST(JudgeListFileEntry, Table) {
  using E = ListFileEntry;
  const struct {
    std::uint32_t links;
    bool regular, ours;
    E judged;
  } rows[] = {
      {1, true, true, E::Writable},  {2, true, true, E::Linked},   {5, true, false, E::Linked},
      {1, false, true, E::NotAFile}, {1, true, false, E::NotOurs}, {0, true, true, E::Linked},
  };
  for (const auto& row : rows)
    EXPECT_EQ(JudgeListFileEntry(row.links, row.regular, row.ours), row.judged);
}

TEST(DecideAside, Table) {
  using A = AsideAction;
  const struct {
    AsideEvidence evidence;
    A action;
  } rows[] = {
      {{.identical_twin = true}, A::Drop},  // its copy is here or held
      {{.identical_twin = true, .one_file_twice = true}, A::NeedsCheck},  // a rename cut in half
      {{.name_free = true}, A::MoveHome},  // nothing of its name anywhere
      {{}, A::Leave},                      // a different file has its name
      {{.identical_twin = true, .ours = false}, A::Leave},
      {{.name_free = true, .ours = false}, A::Leave},
  };
  for (const auto& row : rows) EXPECT_EQ(DecideAside(row.evidence), row.action);
}

TEST(DecideRecovery, Table) {
  using A = RecoveryAction;
  const struct {
    HeldKind held;
    TwinKind twin;
    Comparison comparison;
    A action;
  } rows[] = {
      {HeldKind::File, TwinKind::Absent, Comparison::Unreadable, A::MoveHome},
      {HeldKind::File, TwinKind::File, Comparison::Identical, A::DropHeld},
      {HeldKind::File, TwinKind::File, Comparison::HeldIsPrefix, A::DropHeld},  // cut-off copy out
      {HeldKind::File, TwinKind::File, Comparison::TwinIsPrefix,
       A::ReplaceTwin},  // cut-off copy back
      {HeldKind::File, TwinKind::File, Comparison::Different, A::Conflict},
      {HeldKind::File, TwinKind::File, Comparison::Unreadable, A::Leave},
      {HeldKind::File, TwinKind::NotAFile, Comparison::Unreadable, A::Conflict},
      {HeldKind::File, TwinKind::Unknown, Comparison::Unreadable, A::Leave},
      {HeldKind::NotAFile, TwinKind::Absent, Comparison::Unreadable, A::Leave},  // never deltree'd
      {HeldKind::NotAFile, TwinKind::File, Comparison::Identical, A::Leave},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(DecideRecovery(row.held, row.twin, row.comparison), row.action)
        << static_cast<int>(row.held) << static_cast<int>(row.twin)
        << static_cast<int>(row.comparison);
  }
}

// Byte-identical twins whose dates differ: one is a copy killed before its time stamp
// was set. The one dated within the interrupted run is that copy; the other keeps the
// file's own date and is the one kept.
TEST(DecideRecovery, IdenticalTwinsKeepTheOneWithTheFilesOwnDate) {
  using A = RecoveryAction;
  const RunWindow run{0x5A000000, 0x5A100000};  // the interrupted run's list file, and now
  const RunWindow unknown{0, 0x5A100000};
  const struct {
    std::uint32_t held, twin;
    RunWindow run_started;
    StampOrder order;
    A action;
  } rows[] = {
      {0x30000000, 0x30000000, run, StampOrder::Same, A::DropHeld},
      {0x5A000010, 0x30000000, run, StampOrder::HeldIsCopy, A::DropHeld},     // killed in pass 1
      {0x30000000, 0x5A000010, run, StampOrder::TwinIsCopy, A::ReplaceTwin},  // killed in pass 2
      {0x5A000000, 0x30000000, run, StampOrder::HeldIsCopy,
       A::DropHeld},                                                     // same second as the list
      {0x5A000010, 0x5A000020, run, StampOrder::Unknown, A::Leave},      // both within the run
      {0x30000000, 0x31000000, run, StampOrder::Unknown, A::Leave},      // neither
      {0x30000000, 0x5A000010, unknown, StampOrder::Unknown, A::Leave},  // no list file left
      {0x5A000010, 0xFF000000, run, StampOrder::HeldIsCopy, A::DropHeld},  // own date in the future
      {0xFF000000, 0x5A000010, run, StampOrder::TwinIsCopy, A::ReplaceTwin},
  };
  for (const auto& row : rows) {
    const StampOrder order = OrderStamps(row.held, row.twin, row.run_started);
    EXPECT_EQ(order, row.order) << std::hex << row.held << " " << row.twin;
    EXPECT_EQ(DecideRecovery(HeldKind::File, TwinKind::File, Comparison::Identical, order),
              row.action)
        << std::hex << row.held << " " << row.twin;
  }
}

// What a power cut or a neighbour can leave: nothing of it is ever taken for a complete
// copy, and another user's file is never compared with, dropped for or replaced.
TEST(DecideRecovery, EvidenceFromTheMediumAndTheOwners) {
  using A = RecoveryAction;
  const Evidence ours{};
  Evidence held_theirs{};
  held_theirs.held_ours = false;
  Evidence twin_theirs{};
  twin_theirs.twin_ours = false;
  Evidence unreadable{};
  unreadable.held_reads_back = false;
  Evidence one_file{};
  one_file.one_file_twice = true;
  const struct {
    const char* what;
    TwinKind twin;
    Comparison comparison;
    Evidence evidence;
    A action;
  } rows[] = {
      {"planted held file", TwinKind::Absent, Comparison::Unreadable, held_theirs, A::Leave},
      {"planted longer twin", TwinKind::File, Comparison::HeldIsPrefix, twin_theirs, A::Leave},
      {"planted cut-off twin", TwinKind::File, Comparison::TwinIsPrefix, twin_theirs, A::Leave},
      {"another user's directory in its place", TwinKind::NotAFile, Comparison::Unreadable,
       twin_theirs, A::Leave},
      {"another user's twin, but no twin now", TwinKind::Absent, Comparison::Unreadable,
       twin_theirs, A::MoveHome},
      {"entry on free clusters, no twin", TwinKind::Absent, Comparison::Unreadable, unreadable,
       A::NeedsCheck},
      {"entry on free clusters, cut-off twin", TwinKind::File, Comparison::TwinIsPrefix, unreadable,
       A::NeedsCheck},
      {"two entries of one file", TwinKind::File, Comparison::Identical, one_file, A::NeedsCheck},
      {"a copy and its source", TwinKind::File, Comparison::Identical, ours, A::DropHeld},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(
        DecideRecovery(HeldKind::File, row.twin, row.comparison, StampOrder::Same, row.evidence),
        row.action)
        << row.what;
  }
}

TEST(HasListFileForm, ListsOfThisDirectoryAndTheirCutOffStarts) {
  const std::string stem(71, 'y');  // a held name cut short
  const std::vector<std::string> names{
      "A.TXT", "B", "kovalin.map", stem, "Hello, World.mp3", " lead.mp3", "\"q.mp3"};
  const struct {
    std::string text;
    bool list;
  } rows[] = {
      {"A.TXT\r\nB\r\nkovalin.map\r\n", true},
      {"kovalin.map\r\nA.TXT\r\n", true},
      {"", true},               // created, nothing written yet
      {"A.TXT\r\nkova", true},  // written in part
      {"A.TXT\r", true},
      {stem + "-long.mp3\r\n", true},  // the full name of a cut held name
      {"A.TXT\r\nC.TXT\r\n", false},   // C.TXT is not here
      {"my notes\n", false},
      {"A.TXT\nB\n", false},          // line ends of another system
      {"A.TXT\r\n\r\nB\r\n", false},  // no empty lines in a listing
      {"A.T\r\n", false},             // a complete line names a whole entry
      {"A.TXT\r\nB\tx", false},
      // Every form the listing writes: quoted (a comma, a blank at either end), behind a
      // tab (a leading double quote), and their starts.
      {"\"Hello, World.mp3\"\r\n\" lead.mp3\"\r\n\t\"q.mp3\r\nkovalin.map\r\n", true},
      {"A.TXT\r\n\"Hello, Wor", true},
      {"A.TXT\r\n\"Hello, World.mp3\"", true},
      {"A.TXT\r\n\t\"q", true},
      {"\"Hello, World.mp3\r\n", false},  // an opening quote never closed
      {"\"\"\r\n", false},
      // Files the user deleted since: a listing that names itself is still the run's.
      {"A.TXT\r\nC.TXT\r\n\"Gone, too.mp3\"\r\nkovalin.map\r\n", true},
      {"A.TXT\r\nC.TXT\r\nkova", false},  // not yet naming itself: every name must be here
      {"my notes\r\nkovalin.map\r\n\r\n", false},
      {"kovalin.map\r\nnotes\tand tabs\r\n", false},
  };
  for (const auto& row : rows) EXPECT_EQ(HasListFileForm(row.text, names), row.list) << row.text;
}

TEST(HomeNamesFor, ACutHeldNameFindsItsLongName) {
  // Held names cut at the services' longest name: "zk_temp\" + the first characters.
  const std::string stem(filesvc::kLongestHostName, 'm');
  const std::string long_a = stem + "-a.mp3";
  const std::string long_b = stem + "-b.mp3";
  const std::vector<std::string> items{"README", "LETTER.TXT", long_a, long_b, "kovalin.map"};

  HomeNames names = HomeNamesFor("README", items);
  EXPECT_TRUE(names.held_is_listed);
  EXPECT_TRUE(HomeNamesFor("kovalin.map", items).held_is_listed);

  names = HomeNamesFor(stem, items);
  EXPECT_FALSE(names.held_is_listed);
  EXPECT_EQ(names.candidates, (std::vector<std::string>{long_a, long_b}));

  names = HomeNamesFor("OTHER", items);
  EXPECT_FALSE(names.held_is_listed);
  EXPECT_TRUE(names.candidates.empty());
}

}  // namespace
}  // namespace kovalin::rebuild
