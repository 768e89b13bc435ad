// The DOS file services against real files in a scratch directory.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_state.h"
#include "platform/files.h"
#include "platform/host_path.h"
#include "platform_scratch.h"

namespace kovalin::dos {
namespace {

using testing::fs::path;
namespace fs = std::filesystem;

// Runs the DOS file calls on real files in a scratch folder and checks both the codes they return
// and what is left on disk. Names are given relative to the current folder, mostly with DOS
// separators, while the host's own file library sets up the files and inspects the outcome
// independently. Plain handle and name calls come first, mixed with the rules that protect
// existing files. Then come file states, which let a deletion make sure it has the same file. The
// last group repeats its confinement checks under two ways of resolving names.
std::span<const std::byte> Bytes(const std::string& s) {
  return std::as_bytes(std::span(s.data(), s.size()));
}

std::string ReadAll(Handle h) {
  std::string out;
  // Seven bytes are fewer than the test texts need, so the loop really has to continue: "hello,
  // world" comes as 7, then 5, then 0 bytes, and 0 marks the end.
  std::array<std::byte, 7> chunk{};
  for (;;) {
    const Result<std::uint16_t> got = Read(h, chunk);
    EXPECT_TRUE(got.ok());
    // A failed read also ends the loop, after the failure is recorded; otherwise a bad handle
    // would keep it running forever.
    if (!got.ok() || got.value() == 0) return out;
    out.append(reinterpret_cast<const char*>(chunk.data()), got.value());
  }
}

class FileServices : public testing::ScratchDirectory {};

TEST_F(FileServices, WriteReadCloseAndInvalidHandles) {
  const Result<Handle> created = Create("a.txt", 0);
  ASSERT_TRUE(created.ok());
  EXPECT_GE(created.value(), 5);  // 0 to 4 are DOS's standard devices
  const Result<std::uint16_t> put = Write(created.value(), Bytes("hello, world"));
  ASSERT_TRUE(put.ok());
  EXPECT_EQ(put.value(), 12);
  EXPECT_EQ(Commit(created.value()), DosError::None);
  EXPECT_EQ(Close(created.value()), DosError::None);
  // From here to the next Open, no file may be opened: freed handle numbers are given out again,
  // and these calls would then reach the new file instead of a closed handle.
  EXPECT_EQ(Close(created.value()), DosError::InvalidHandle);
  EXPECT_EQ(Commit(created.value()), DosError::InvalidHandle);
  // Even a read of no bytes checks the handle first.
  EXPECT_EQ(Read(created.value(), std::span<std::byte>()).error(), DosError::InvalidHandle);
  EXPECT_EQ(Close(kNoHandle), DosError::InvalidHandle);
  // 2 lies in the range of the standard devices, and Close refuses it like a handle that was never
  // opened.
  EXPECT_EQ(Close(2), DosError::InvalidHandle);

  const Result<Handle> opened = Open("a.txt", OpenMode::ReadDenyWrite);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(ReadAll(opened.value()), "hello, world");
  // Every open mode is read-only: a write through it is refused.
  EXPECT_EQ(Write(opened.value(), Bytes("x")).error(), DosError::AccessDenied);
  EXPECT_EQ(Close(opened.value()), DosError::None);

  // Create replaces: the old contents are gone.
  const Result<Handle> again = Create("a.txt", 0);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(Close(again.value()), DosError::None);
  EXPECT_EQ(ReadFile("a.txt"), "");
}

TEST_F(FileServices, TheBlankExtensionNamesTheFileWithoutOne) {
  WriteFile("LETTER", "dear");
  // Blanks after the dot count as no extension, so this and "LETTER." below both reach the host
  // file "LETTER".
  const Result<Handle> h = Open("LETTER.   ", OpenMode::ReadDenyNone);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(ReadAll(h.value()), "dear");
  EXPECT_EQ(Close(h.value()), DosError::None);
  EXPECT_EQ(Delete("LETTER."), DosError::None);
  EXPECT_FALSE(fs::exists("LETTER"));
}

// Code two means the folder was found but the last name in it was not; code three means something
// on the way is missing or is no folder, as with "file\\x". Listing and changing directory give
// three for a missing last name as well, while removing one gives two.
TEST_F(FileServices, MissingFileGivesTwoAndMissingPathThree) {
  WriteFile("file", "x");
  fs::create_directory("dir");
  struct Case {
    const char* what;
    DosError got;
    DosError want;
  };
  // The calls run while this table is being built, in the order of the rows, and the comparisons
  // come afterwards. No row may therefore change what a later one relies on.
  const Case cases[] = {
      {"open missing", Open("nofile", OpenMode::ReadDenyNone).error(), DosError::FileNotFound},
      {"open in dir", Open("dir\\nofile", OpenMode::ReadDenyNone).error(), DosError::FileNotFound},
      {"open missing dir", Open("nodir\\x", OpenMode::ReadDenyNone).error(),
       DosError::PathNotFound},
      {"file as dir", Open("file\\x", OpenMode::ReadDenyNone).error(), DosError::PathNotFound},
      {"create in missing dir", Create("nodir\\x", 0).error(), DosError::PathNotFound},
      {"delete missing", Delete("nofile"), DosError::FileNotFound},
      {"delete missing dir", Delete("nodir\\x"), DosError::PathNotFound},
      {"rename missing", Rename("nofile", "y"), DosError::FileNotFound},
      {"rename to missing dir", Rename("file", "nodir\\y"), DosError::PathNotFound},
      {"md in missing dir", MakeDirectory("nodir\\y"), DosError::PathNotFound},
      {"rd missing", RemoveDirectory("nodir"), DosError::FileNotFound},
      {"attributes missing", GetAttributes("nofile").error(), DosError::FileNotFound},
      {"list missing", ListDirectory("nodir").error(), DosError::PathNotFound},
      {"cd missing", ChangeDirectory("nodir"), DosError::PathNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // The rename into a missing folder must have left its source in place.
  EXPECT_TRUE(fs::exists("file"));
}

// On DOS a read-only file resists delete and create-over whoever asks; here too, root
// included (the tests run as root on the build machines).
TEST_F(FileServices, ReadOnlyFileIsNeitherDeletedNorReplaced) {
  WriteFile("keep.txt", "precious");
  MakeReadOnly("keep.txt");
  EXPECT_EQ(Delete("keep.txt"), DosError::AccessDenied);
  EXPECT_EQ(Create("keep.txt", 0).error(), DosError::AccessDenied);
  // CreateNew reports that the name is taken, whatever the attributes of the file, so the code
  // differs from that of Create.
  EXPECT_EQ(CreateNew("keep.txt", 0).error(), DosError::FileExists);
  EXPECT_EQ(ReadFile("keep.txt"), "precious");

  const Result<std::uint8_t> attributes = GetAttributes("keep.txt");
  ASSERT_TRUE(attributes.ok());
  // The whole byte is compared, so no other attribute bit may come with it.
  EXPECT_EQ(attributes.value(), attr::ReadOnly);
  const Result<Handle> h = Open("keep.txt", OpenMode::ReadDenyWrite);  // reading is fine
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(Close(h.value()), DosError::None);
}

TEST_F(FileServices, NamesThatAreNotRegularFilesCannotBeOpened) {
  fs::create_directory("dir");
  ASSERT_EQ(std::system("mkfifo pipe"), 0);
  // Each of these would block or act on something else if it were really opened.
  EXPECT_EQ(Open("dir", OpenMode::ReadDenyNone).error(), DosError::AccessDenied);
  // A plain open of a pipe for reading waits until someone opens it for writing, so the kind has
  // to be found out without such an open. A mistake here would hang the test rather than fail it.
  EXPECT_EQ(Open("pipe", OpenMode::ReadDenyNone).error(), DosError::AccessDenied);
  EXPECT_EQ(Create("dir", 0).error(), DosError::AccessDenied);
  EXPECT_EQ(Create("pipe", 0).error(), DosError::AccessDenied);
  EXPECT_EQ(Delete("dir"), DosError::AccessDenied);
  EXPECT_EQ(Delete("pipe"), DosError::AccessDenied);
  EXPECT_TRUE(fs::is_fifo("pipe"));
  EXPECT_TRUE(fs::is_directory("dir"));
  const Result<std::uint8_t> attributes = GetAttributes("dir");
  ASSERT_TRUE(attributes.ok());
  EXPECT_EQ(attributes.value(), attr::Directory);
}

TEST_F(FileServices, CreateNeverEmptiesAFileThroughASecondLink) {
  WriteFile("outside", "a playlist");
  fs::create_hard_link("outside", "kovalin.map");
  // Both names lead to the same data, so emptying the file through this one would empty "outside"
  // as well. Create refuses while a second link exists.
  EXPECT_EQ(Create("kovalin.map", 0).error(), DosError::AccessDenied);
  EXPECT_EQ(ReadFile("outside"), "a playlist");
  // With its other name gone, it is one file again and is replaced as DOS replaces.
  fs::remove("outside");
  const Result<Handle> made = Create("kovalin.map", 0);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(Close(made.value()), DosError::None);
  EXPECT_EQ(ReadFile("kovalin.map"), "");
}

TEST_F(FileServices, CreateNewAndRenameNeverReplace) {
  WriteFile("a", "A");
  WriteFile("b", "B");
  // A link to nothing is the case a simple existence check misses, because such a check follows
  // the link and finds no file. CreateNew and Rename have to look at the entry itself.
  fs::create_symlink("nowhere", "dangling");
  EXPECT_EQ(CreateNew("a", 0).error(), DosError::FileExists);
  EXPECT_EQ(CreateNew("dangling", 0).error(), DosError::FileExists);  // any entry counts
  // The host's ordinary rename would silently replace "b", so Rename has to refuse a target that
  // is taken.
  EXPECT_EQ(Rename("a", "b"), DosError::AccessDenied);
  EXPECT_EQ(Rename("a", "dangling"), DosError::AccessDenied);
  EXPECT_EQ(ReadFile("a"), "A");
  EXPECT_EQ(ReadFile("b"), "B");
  // Creating through the dangling link would have made this file.
  EXPECT_FALSE(fs::exists("nowhere"));

  const Result<Handle> fresh = CreateNew("c", 0);
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(Close(fresh.value()), DosError::None);
  ASSERT_EQ(MakeDirectory("zk_temp"), DosError::None);
  // Rename also moves a file between folders when the new name has a path; only an existing target
  // stops it.
  EXPECT_EQ(Rename("a", "zk_temp\\a"), DosError::None);
  EXPECT_EQ(ReadFile("zk_temp/a"), "A");
  EXPECT_FALSE(fs::exists("a"));
}

// A directory added to the living hold is reached through its handle from then on, as
// the hold's own are: a name in it needs no lookup of the path, so a path moved under
// it does not move the name. Without a living hold nothing is held.
TEST_F(FileServices, ADirectoryAddedToTheHoldIsReachedThroughItsHandle) {
  // A failed assertion leaves only this lambda, not the test, so the checks after a call still
  // run.
  const auto create = [](const char* name) {
    const Result<Handle> made = CreateNew(name, 0);
    ASSERT_TRUE(made.ok()) << name;
    EXPECT_EQ(Close(made.value()), DosError::None);
  };
  fs::create_directories("a/b");
  // No hold is alive yet, so this has no lasting effect: after the swap below, "a\\b\\one" is
  // looked up by path and lands in the new "a/b".
  HoldAlso("a\\b");
  fs::rename("a", "x");
  fs::create_directories("a/b");
  create("a\\b\\one");
  EXPECT_TRUE(fs::exists("a/b/one"));
  {
    const DirectoryHold hold(std::vector<std::string>{""});
    HoldAlso("a\\b");
    HoldAlso("a\\b");  // once only
    // The same swap as before, now under a hold. The handle stays with the folder it was opened
    // on, which is called "y/b" from here, so "two" goes there although a fresh "a/b" stands at
    // the old path.
    fs::rename("a", "y");
    fs::create_directories("a/b");
    create("a\\b\\two");
    EXPECT_TRUE(fs::exists("y/b/two"));
    EXPECT_FALSE(fs::exists("a/b/two"));
  }
  create("a\\b\\three");  // the hold has let go
  EXPECT_TRUE(fs::exists("a/b/three"));
}

// A file a state was taken of is deleted only while its name shows that very file, not
// written since, and never when it is read-only.
TEST_F(FileServices, DeleteIfUnwrittenDeletesOnlyTheFileItsStateWasTakenOf) {
  const auto taken = [](const char* name) {
    // The lambda returns a value, which rules out the ASSERT macros, so a failure is recorded and
    // an empty state handed back.
    const Result<FileState> state = GetFileState(name);
    EXPECT_TRUE(state.ok()) << name;
    return state.ok() ? state.value() : FileState{};
  };
  const struct {
    const char* what;
    void (*meanwhile)();
    // Finding a different file is a successful result, not an error: the call did its work and
    // left the file alone. Errors are kept for a read-only file and a missing one.
    Result<Deletion> expected;
    bool stays;
  } rows[] = {
      {"as it was", [] {}, Deletion::Deleted, false},
      {"renamed aside and back (the change time moves)",
       [] {
         fs::rename("f", "g");
         fs::rename("g", "f");
       },
       Deletion::Deleted, false},
      {"written since", [] { WriteFile("f", "longer contents"); }, Deletion::Different, true},
      {"replaced by name",
       [] {
         WriteFile("new", "same");
         // The replacement has the same contents, length and write time as the original, so only
         // its identity as a file can give it away.
         fs::last_write_time("new", fs::last_write_time("f"));
         fs::rename("new", "f");
       },
       Deletion::Different, true},
      {"made read-only", [] { fs::permissions("f", fs::perms(0444)); }, DosError::AccessDenied,
       true},
      {"gone", [] { fs::remove("f"); }, DosError::FileNotFound, false},
  };
  // Each row as it is, and with a read handle on the file held up to the call, which
  // the call closes whatever it finds.
  for (const bool with_handle : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.what) + (with_handle ? ", handle held" : ""));
      // Made afresh for each row, since the row before may have deleted, replaced or rewritten it.
      WriteFile("f", "same");
      const FileState state = taken("f");
      // Opened before the row's change, so the handle stays on the original file even when the
      // name comes to show another.
      const Handle held = with_handle ? Open("f", OpenMode::ReadDenyNone).value() : kNoHandle;
      row.meanwhile();
      const Result<Deletion> got = DeleteIfUnwritten("f", state, held);
      EXPECT_EQ(got.error(), row.expected.error());
      // The error codes are compared first; the values are read only where both sides have one.
      if (got.ok() && row.expected.ok()) {
        EXPECT_EQ(got.value(), row.expected.value());
      }
      EXPECT_EQ(fs::exists("f"), row.stays);
      if (with_handle) {
        // The handle must be gone after every outcome, refusals included, so a caller must not
        // close or use it again.
        EXPECT_EQ(GetHandleState(held, StateAt::Now).error(), DosError::InvalidHandle);
      }
      // The read-only row leaves the file without write permission, which would stop the next row
      // from rewriting it when the tests do not run as root.
      if (fs::exists("f")) fs::permissions("f", fs::perms(0644));
    }
  }
}

// A file looked at twice with no handle held between: on FAT, exFAT and FUSE volumes
// the second look may show it under a new number, which alone must not make it
// another file; a change of anything its entry keeps still does.
TEST(FileState, SameFileOverTimeFitsHowTheVolumeNumbersFiles) {
  FileState made;
  made.device = 7;
  made.inode = 3;
  made.size = 115;
  made.modified_ns = 1798182710'000000000;
  made.born_ns = 1798182711'180000000;
  // Each row starts from a copy of the same state and changes only what it names, so the answer
  // can be put down to that change.
  const auto with = [&](void (*change)(FileState&)) {
    FileState now = made;
    change(now);
    return now;
  };
  const struct {
    const char* what;
    FileState now;
    // Where numbers are kept, device and number decide, and a new size or write time does not make
    // another file. Where they are handed out again, the number is ignored and device, size, write
    // time and creation time must all agree.
    bool kept;        // the answer where numbers are kept
    bool handed_out;  // and where they are handed out again
  } rows[] = {
      {"as made", made, true, true},
      {"read back under a new number", with([](FileState& s) { s.inode = 4; }), false, true},
      {"another device", with([](FileState& s) { s.device = 8; }), false, false},
      {"written since, same number", with([](FileState& s) { s.size = 116; }), true, false},
      {"modified since", with([](FileState& s) { s.modified_ns += 2'000000000; }), true, false},
      {"made anew under the name", with([](FileState& s) {
         // A new number alone would be forgiven on volumes that hand numbers out again. The
         // creation time, 10 milliseconds later, is what tells the two files apart there.
         s.inode = 9;
         s.born_ns += 10'000000;
       }),
       false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(SameFileOverTime(made, row.now, InodeNumbers::Kept), row.kept);
    EXPECT_EQ(SameFileOverTime(made, row.now, InodeNumbers::HandedOutAgain), row.handed_out);
  }
  // msdos keeps no creation time: both looks show none.
  FileState no_birth = made;
  // Zero on both sides counts as equal, so the remaining fields decide and the new number is still
  // accepted.
  no_birth.born_ns = 0;
  FileState renumbered = no_birth;
  renumbered.inode = 4;
  EXPECT_TRUE(SameFileOverTime(no_birth, renumbered, InodeNumbers::HandedOutAgain));
}

TEST_F(FileServices, DirectoriesAreMadeAndRemovedAsDosDoes) {
  EXPECT_EQ(MakeDirectory("d"), DosError::None);
  // A folder that already exists gives access denied, not the "file exists" that CreateNew
  // returns.
  EXPECT_EQ(MakeDirectory("d"), DosError::AccessDenied);
  WriteFile("d/f", "x");
  EXPECT_EQ(RemoveDirectory("d"), DosError::AccessDenied);     // not empty
  EXPECT_EQ(RemoveDirectory("d\\f"), DosError::AccessDenied);  // not a directory
  EXPECT_EQ(Delete("d\\f"), DosError::None);
  EXPECT_EQ(RemoveDirectory("d"), DosError::None);
  EXPECT_FALSE(fs::exists("d"));
}

TEST_F(FileServices, ListingKeepsTheDirectoryOrderAndTellsKinds) {
  // The names mix case, blanks and a closing dot, and must come back exactly as they are on disk.
  for (const char* name : {"zeta", "Alpha.TXT", "m i d.", "b"}) WriteFile(name, "x");
  fs::create_directory("sub");
  // The link leads to a regular file and is still expected as Other: a listing tells the kind of
  // the entry, not of what it points to.
  fs::create_symlink("zeta", "link");
  ASSERT_EQ(std::system("mkfifo pipe"), 0);

  const Result<std::vector<DirectoryEntry>> listed = ListDirectory("");
  ASSERT_TRUE(listed.ok());
  std::vector<std::string> host_order;
  // The expected order is read from the same folder by the host's library, which also leaves out
  // "." and "..". Nothing may be added to the folder between the two listings.
  for (const fs::directory_entry& e : fs::directory_iterator(".")) {
    host_order.push_back(e.path().filename().string());
  }
  std::vector<std::string> names;
  for (const DirectoryEntry& e : listed.value()) {
    names.push_back(e.name);
    const EntryKind want = e.name == "sub"                        ? EntryKind::Directory
                           : e.name == "link" || e.name == "pipe" ? EntryKind::Other
                                                                  : EntryKind::File;
    EXPECT_EQ(e.kind, want) << e.name;
  }
  EXPECT_EQ(names, host_order);  // the file system's own order, "." and ".." left out

  WriteFile("sub/inner", "y");
  const Result<std::vector<DirectoryEntry>> inner = ListDirectory("sub");
  ASSERT_TRUE(inner.ok());
  ASSERT_EQ(inner.value().size(), 1u);
  EXPECT_EQ(inner.value()[0].name, "inner");
}

TEST_F(FileServices, DateAndTimeSetOnTheHandleSurviveTheClose) {
  // The time packs hour, minute and seconds halved: 14, 3 and 7 stand for 14:03:14. The date packs
  // years since 1980, month and day: 31, 5 and 17 stand for 17 May 2011. Even seconds lose nothing
  // in this form.
  const PackedDateTime stamp{static_cast<std::uint16_t>((14 << 11) | (3 << 5) | 7),
                             static_cast<std::uint16_t>((31 << 9) | (5 << 5) | 17)};
  const Result<Handle> h = Create("stamped", 0);
  ASSERT_TRUE(h.ok());
  ASSERT_TRUE(Write(h.value(), Bytes("data")).ok());
  // Set after the last write, because a write moves the file's time again. Closing must not change
  // it either.
  EXPECT_EQ(SetFileDateTime(h.value(), stamp), DosError::None);
  EXPECT_EQ(Close(h.value()), DosError::None);

  const Result<Handle> back = Open("stamped", OpenMode::ReadDenyWrite);
  ASSERT_TRUE(back.ok());
  const Result<PackedDateTime> got = GetFileDateTime(back.value());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value().time, stamp.time);
  EXPECT_EQ(got.value().date, stamp.date);
  EXPECT_EQ(Close(back.value()), DosError::None);

  // A host time before 1980 reads as the earliest DOS stamp, not a wrapped year.
  ASSERT_EQ(std::system("touch -d @0 old"), 0);
  const Result<Handle> old = Open("old", OpenMode::ReadDenyWrite);
  ASSERT_TRUE(old.ok());
  const Result<PackedDateTime> clamped = GetFileDateTime(old.value());
  ASSERT_TRUE(clamped.ok());
  // 0x0021 is year 0, month 1, day 1, that is 1 January 1980. The file's time is in 1970, and its
  // year less 1980 would be negative, which the field cannot hold.
  EXPECT_EQ(clamped.value().date, 0x0021);
  EXPECT_EQ(clamped.value().time, 0x0000);
  EXPECT_EQ(Close(old.value()), DosError::None);
}

TEST_F(FileServices, TooManyOpenFilesGivesFour) {
  WriteFile("f", "x");
  std::vector<Handle> handles;
  DosError last = DosError::None;
  // The bound only keeps the loop finite: if no limit is met, the last error stays None and the
  // check below fails.
  for (int i = 0; i < 1000; ++i) {
    const Result<Handle> h = Open("f", OpenMode::ReadDenyNone);
    if (!h.ok()) {
      last = h.error();
      break;
    }
    handles.push_back(h.value());
  }
  EXPECT_EQ(last, DosError::TooManyOpenFiles);
  // The open handles belong to the process, so any left open would leave later tests short of
  // them.
  for (const Handle h : handles) EXPECT_EQ(Close(h), DosError::None);
  // Freed handles come back, lowest first.
  const Result<Handle> reused = Open("f", OpenMode::ReadDenyNone);
  ASSERT_TRUE(reused.ok());
  // The first handle opened is the lowest of those freed, so it has to be the one given out again.
  EXPECT_EQ(reused.value(), handles.front());
  EXPECT_EQ(Close(reused.value()), DosError::None);
}

// The confinement cases run through openat2 and through the component walk that stands
// in for it on kernels without openat2.
class NamesStayBeneath : public testing::ScratchDirectory,
                         public ::testing::WithParamInterface<ResolveMethod> {
 protected:
  // The base class goes first, because it prepares the scratch folder. "outside" is made before
  // the current folder changes, which puts it beside "work" and not in it; "work" is then the
  // folder that names may not leave. Both links lead out of it by absolute paths.
  void SetUp() override {
    testing::ScratchDirectory::SetUp();
    // The method in force is kept for TearDown, since the setting outlives this test object.
    previous_ = SetResolveMethod(GetParam());
    fs::create_directory("outside");
    WriteFile("outside/target", "outside data");
    fs::create_directory("work");
    fs::current_path("work");
    fs::create_symlink(scratch_ / "outside/target", "link");
    fs::create_directory_symlink(scratch_ / "outside", "dlink");
    fs::create_directory("real");
  }
  void TearDown() override {
    SetResolveMethod(previous_);
    testing::ScratchDirectory::TearDown();
  }
  ResolveMethod previous_ = ResolveMethod::Automatic;
};

TEST_P(NamesStayBeneath, SymbolicLinksAreNeverFollowed) {
  // The three names have the link at the end, in the middle, and behind a ".." that stays within
  // the folder. The last shows that walking back up does not skip the check.
  for (const char* name : {"link", "dlink\\target", "real\\..\\link"}) {
    EXPECT_EQ(Open(name, OpenMode::ReadDenyNone).error(), DosError::AccessDenied) << name;
    EXPECT_EQ(Create(name, 0).error(), DosError::AccessDenied) << name;
    EXPECT_EQ(Delete(name), DosError::AccessDenied) << name;
    // Only the refusal is required here, not a particular code.
    EXPECT_NE(GetAttributes(name).error(), DosError::None) << name;
  }
  EXPECT_EQ(Create("dlink\\new", 0).error(), DosError::AccessDenied);
  EXPECT_EQ(MakeDirectory("dlink\\newdir"), DosError::AccessDenied);
  EXPECT_EQ(Rename("real", "dlink\\moved"), DosError::AccessDenied);
  EXPECT_EQ(ListDirectory("dlink").error(), DosError::AccessDenied);
  EXPECT_EQ(ReadFile(scratch_ / "outside/target"), "outside data");
  EXPECT_TRUE(fs::is_symlink("link"));
  EXPECT_TRUE(fs::is_directory("real"));
  // One entry means only "target" is there: no file, folder or moved directory got through the
  // link.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_ / "outside"), {}), 1);
}

TEST_P(NamesStayBeneath, EscapingNamesAreRefused) {
  // One name climbs straight out, one goes down first and then climbs further than it went, and
  // two are absolute, written with either separator.
  for (const char* name :
       {"..\\outside\\target", "real\\..\\..\\outside\\target", "/etc/passwd", "\\etc\\passwd"}) {
    EXPECT_EQ(Open(name, OpenMode::ReadDenyNone).error(), DosError::AccessDenied) << name;
    EXPECT_EQ(Create(name, 0).error(), DosError::AccessDenied) << name;
    EXPECT_EQ(Delete(name), DosError::AccessDenied) << name;
  }
  EXPECT_EQ(Rename("real", "..\\escaped"), DosError::AccessDenied);
  EXPECT_EQ(ReadFile(scratch_ / "outside/target"), "outside data");
  // The refused rename must not have moved "real" next to the working folder.
  EXPECT_FALSE(fs::exists(scratch_ / "escaped"));
  // A name beneath still works through the same resolver.
  WriteFile("real/inside", "in");
  const Result<Handle> h = Open("real\\inside", OpenMode::ReadDenyNone);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(ReadAll(h.value()), "in");
  EXPECT_EQ(Close(h.value()), DosError::None);
}

// Runs each confinement test once with either method forced, so both must give the same DOS codes.
INSTANTIATE_TEST_SUITE_P(Resolvers, NamesStayBeneath,
                         ::testing::Values(ResolveMethod::Openat2, ResolveMethod::Walk),
                         [](const ::testing::TestParamInfo<ResolveMethod>& info) {
                           // This becomes the end of the test's name, so a failure shows at once
                           // which resolver it came from.
                           return info.param == ResolveMethod::Openat2 ? std::string("openat2")
                                                                       : std::string("walk");
                         });

}  // namespace
}  // namespace kovalin::dos
