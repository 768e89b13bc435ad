// The rebuild and the recovery on real files in a scratch folder, on a table the sort
// ordered, as the driver joins them (ext4 or tmpfs here: the order on disk is the
// volume tests' business; these show that nothing is lost).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/file_table.h"
#include "filesvc_test_support.h"
#include "listing/list_reader.h"
#include "platform/console.h"
#include "rebuild/placement.h"
#include "rebuild/rebuild.h"
#include "sort/sort.h"

namespace kovalin {
namespace {

namespace fs = std::filesystem;
using testing::Pattern;
using testing::ReadFile;
using testing::WriteFile;

using Files = std::map<std::string, std::string>;  // name -> bytes

// 2001-02-03 04:05:06 UTC, an even second: DOS keeps it exactly.
fs::file_time_type EvenSecondTime() {
  using namespace std::chrono;
  return file_clock::from_sys(sys_days{year{2001} / 2 / 3} + hours{4} + minutes{5} + seconds{6});
}

// A run that brought every file home, whatever order the scratch volume lists.
bool Finished(RebuildResult result) {
  return result == RebuildResult::Complete || result == RebuildResult::OrderNotMade;
}

class RebuildRun : public testing::ScratchDirectoryTest {
 public:
  // tmpfs lists newest first and ext4 by name hash: a run that brought every file home
  // there rightly reports an order it could not make. These tests are about what is
  // kept, so such a run counts as finished.
  static void SetUpTestSuite() {
    if (access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  }

 protected:
  void Make(const Files& files) {
    for (const auto& [name, bytes] : files) {
      if (fs::path(name).has_parent_path()) fs::create_directories(fs::path(name).parent_path());
      WriteFile(name, bytes);
      fs::last_write_time(name, EvenSecondTime());
    }
  }
  // The table as the listing and the sort would leave it.
  void List(const std::vector<std::string>& items) {
    table_ = FileTable{};
    int k = 0;
    for (const std::string& item : items) {
      ++k;
      StoreItem(table_, k, item);
    }
    table_.EntryCount = static_cast<Counter>(k);
    (void)SortFileList(table_, table_.EntryCount);
  }
  Outcome<RebuildResult> Rebuild(MoveMethod method = MoveMethod::Copy) {
    return RebuildDirectory(console_, table_, table_.EntryCount, method);
  }
  Outcome<Recovery> Recover() { return RecoverHoldingDirectory(console_); }

  // Every file with its bytes and its time; nothing else in the folder.
  void ExpectExactly(const Files& files, const std::string& where = ".") {
    Files found;
    for (const auto& entry : fs::directory_iterator(where)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file(ignored_)) {
        found[name] = ReadFile(entry.path());
        EXPECT_EQ(fs::last_write_time(entry.path()), EvenSecondTime()) << name;
      } else {
        found[name + "/"] = "";
      }
    }
    EXPECT_EQ(found, files);
  }

  dos::Console console_;
  FileTable table_;
  std::error_code ignored_;
};

const Files kSample = {
    {"LETTER.TXT", "dear"},
    {"README", ""},
    {"b.doc", Pattern(70000)},
    {"a.tar.gz", Pattern(2049)},
    {".profile", "x"},
    {"AB", "ab"},
    {"ABC", "abc"},
};

TEST_F(RebuildRun, EveryFileComesBackWithItsBytesAndTimeByEitherMethod) {
  for (const MoveMethod method : {MoveMethod::Copy, MoveMethod::Rename}) {
    Make(kSample);
    WriteFile("kovalin.map", "listed");  // the list file is moved and then deleted
    List({"b.doc", "README", "LETTER.TXT", "kovalin.map", "ABC", "a.tar.gz", ".profile", "AB"});
    const Outcome<RebuildResult> result = Rebuild(method);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(Finished(result.value()));
    ExpectExactly(kSample);
  }
}

// An interrupted run's placeholders go before the listing; a user's file of such a
// name but other bytes, and one with the text but another name, stay.
TEST_F(RebuildRun, TheRecoveryDeletesOnlyPlaceholders) {
  const std::string text(rebuild::PlaceholderText());
  // Where an interrupted run's list file stands: its placeholders, whole or cut short.
  Make({{"kovalin.map", "song.mp3\r\n"},
        {"ZK000001.KVS", text},
        {"zk000002.kvs", text},
        {"ZK000003.KVS", "a user's own"},
        {"ZK00004.KVS", text},
        {"ZK000005.KVS", ""},
        {"ZK000006.KVS", text.substr(0, 9)},
        {"song.mp3", "music"}});
  ASSERT_TRUE(Recover().ok());
  ExpectExactly({{"kovalin.map", "song.mp3\r\n"},
                 {"ZK000003.KVS", "a user's own"},
                 {"ZK00004.KVS", text},
                 {"song.mp3", "music"}});
  // Where no run was interrupted, a file of that name and text is the user's.
  for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
  Make({{"ZK000001.KVS", text}, {"ZK000002.KVS", ""}, {"song.mp3", "music"}});
  ASSERT_TRUE(Recover().ok());
  ExpectExactly({{"ZK000001.KVS", text}, {"ZK000002.KVS", ""}, {"song.mp3", "music"}});
}

TEST_F(RebuildRun, NoEntriesStillMakesAndRemovesTheHoldingDirectory) {
  Make({{"kovalin.map", ""}});
  List({});
  ASSERT_TRUE(Rebuild().ok());
  ExpectExactly({});
}

TEST_F(RebuildRun, AReadOnlyFileKeepsItsPlaceAndTheRunCompletes) {
  for (const MoveMethod method : {MoveMethod::Copy, MoveMethod::Rename}) {
    Make({{"A.TXT", "a"}, {"LOCKED.TXT", "locked"}, {"Z.TXT", "z"}});
    ASSERT_EQ(chmod("LOCKED.TXT", 0444), 0);
    const ino_t before = fs::exists("LOCKED.TXT") ? [] { struct stat st{}; stat("LOCKED.TXT", &st); return st.st_ino; }() : 0;
    List({"Z.TXT", "LOCKED.TXT", "A.TXT"});
    const Outcome<RebuildResult> result = Rebuild(method);
    ASSERT_TRUE(result.ok());
    // A file that kept its place leaves the run complete but not in table order.
    if (method == MoveMethod::Copy) {
      EXPECT_EQ(result.value(), RebuildResult::FilesKeptTheirPlace);
    } else {
      EXPECT_TRUE(Finished(result.value()));
    }
    ExpectExactly({{"A.TXT", "a"}, {"LOCKED.TXT", "locked"}, {"Z.TXT", "z"}});
    struct stat st {};
    ASSERT_EQ(stat("LOCKED.TXT", &st), 0);
    // The copy method leaves it as it was; the rename moves it (DOS renames read-only files).
    if (method == MoveMethod::Copy) {
      EXPECT_EQ(st.st_ino, before);
    }
    chmod("LOCKED.TXT", 0644);
    fs::remove("LOCKED.TXT");
  }
}

TEST_F(RebuildRun, TwoNamesThatMeetInOneHeldNameBothSurvive) {
  // Two long names alike in their first 71 characters, which a 79-character name
  // buffer would have cut to one held name.
  const std::string stem(71, 'x');
  const Files files = {
      {stem + "-first.mp3", "first"}, {stem + "-second.mp3", "second"}, {"A", "a"}};
  for (const MoveMethod method : {MoveMethod::Copy, MoveMethod::Rename}) {
    Make(files);
    List({stem + "-second.mp3", "A", stem + "-first.mp3"});
    const Outcome<RebuildResult> result = Rebuild(method);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(Finished(result.value()));
    ExpectExactly(files);
    for (const auto& [name, bytes] : files) fs::remove(name);
  }
}

TEST_F(RebuildRun, NamesThatReachOutsideAreNeverMoved) {
  fs::create_directory("sub");
  Make({{"sub/x", "inside sub"}, {"a\\..\\b", "backslashes"}, {"b", "b"}});
  WriteFile(dir().parent_path() / (dir().filename().string() + "-x"), "outside");
  List({"..\\" + dir().filename().string() + "-x", "sub\\x", "a\\..\\b", "b", "..", "."});
  const Outcome<RebuildResult> result = Rebuild();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), RebuildResult::FilesKeptTheirPlace);
  EXPECT_EQ(ReadFile(dir().parent_path() / (dir().filename().string() + "-x")), "outside");
  fs::remove(dir().parent_path() / (dir().filename().string() + "-x"));
  EXPECT_EQ(ReadFile("sub/x"), "inside sub");
  fs::remove_all("sub");
  ExpectExactly({{"a\\..\\b", "backslashes"}, {"b", "b"}});
}

TEST_F(RebuildRun, AnythingButADirectoryNamedZkTempStopsTheRunUntouched) {
  struct Case {
    const char* what;
    void (*make)();
  };
  const Case cases[] = {
      {"plain file", [] { WriteFile("zk_temp", "mine"); }},
      {"link to a directory",
       [] {
         fs::create_directory("elsewhere");
         fs::create_directory_symlink("elsewhere", "zk_temp");
       }},
      {"dangling link", [] { fs::create_symlink("nowhere", "zk_temp"); }},
      {"FIFO", [] { ASSERT_EQ(mkfifo("zk_temp", 0644), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make({{"A", "a"}, {"B", "b"}});
    c.make();
    const fs::file_status before = fs::symlink_status("zk_temp");
    List({"B", "A"});
    const Outcome<RebuildResult> result = Rebuild();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().error, RuntimeError::PathFileAccessError);
    const Outcome<Recovery> recovered = Recover();
    ASSERT_FALSE(recovered.ok());
    EXPECT_EQ(fs::symlink_status("zk_temp").type(), before.type());
    if (before.type() == fs::file_type::regular) {
      EXPECT_EQ(ReadFile("zk_temp"), "mine");
    }
    if (fs::exists("elsewhere")) {
      EXPECT_TRUE(fs::is_empty("elsewhere"));
    }
    EXPECT_EQ(ReadFile("A"), "a");
    EXPECT_EQ(ReadFile("B"), "b");
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
  }
}

// The states an interrupted run can leave, one held file each, and what comes home.
TEST_F(RebuildRun, RecoveryBringsHomeEveryFileAndDropsOnlyCompleteDuplicates) {
  const std::string full = Pattern(5000);
  const struct {
    const char* what;
    std::optional<std::string> here;  // the twin in the directory, if any
    std::string held;
    std::string after;
  } rows[] = {
      {"moved out, not back", std::nullopt, full, full},
      {"back, held copy not yet deleted", "same", "same", "same"},
      {"cut off on the way back", full.substr(0, 2048), full, full},
      {"cut off on the way back, nothing written yet", "", full, full},
      {"cut off on the way out", full, full.substr(0, 4096), full},
  };
  Files expected;
  std::vector<std::string> items;
  for (const auto& row : rows) {
    const std::string name = "F" + std::to_string(expected.size() + 1);
    if (row.here) Make({{name, *row.here}});
    Make({{"zk_temp/" + name, row.held}});
    expected[name] = row.after;
    items.insert(items.begin(), name);
  }
  ASSERT_TRUE(Recover().ok());
  ExpectExactly(expected);
  // And the run goes on as usual.
  List(items);
  const Outcome<RebuildResult> result = Rebuild();
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(Finished(result.value()));
  ExpectExactly(expected);
}

TEST_F(RebuildRun, RecoveryRestoresACutLongNameFromTheListFile) {
  const std::string long_name = std::string(71, 'y') + ".mp3";  // cut as a held name
  Make({{"zk_temp/" + std::string(71, 'y'), "song"},
        {"zk_temp/kovalin.map", long_name + "\r\nkovalin.map\r\n"}});
  ASSERT_TRUE(Recover().ok());
  ExpectExactly({{long_name, "song"}, {"kovalin.map", long_name + "\r\nkovalin.map\r\n"}});
}

TEST_F(RebuildRun, RecoveryStopsOnTwoDifferentFilesBeforeMovingAnything) {
  Make({{"zk_temp/A", "held only"}, {"zk_temp/B", "held b"}, {"B", "here b"}});
  ::testing::internal::CaptureStderr();
  const Outcome<Recovery> recovered = Recover();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(recovered.ok());
  EXPECT_EQ(recovered.error().error, RuntimeError::FileAlreadyExists);
  // The refusal's sentences travel with it, for the report to say.
  EXPECT_EQ(recovered.error().told,
            (std::vector<std::string>{
                "zk_temp\\B and B are two different files (the two files differ): choose which "
                "to keep and delete or rename the other",
                "an interrupted run left files in zk_temp that clash with files here; nothing "
                "was moved"}));
  ExpectExactly({{"zk_temp/", ""}, {"B", "here b"}});
  ExpectExactly({{"A", "held only"}, {"B", "held b"}}, "zk_temp");
}

TEST_F(RebuildRun, ASubdirectoryInTheHoldingDirectoryIsNeverRemoved) {
  Make({{"zk_temp/A", "a"}, {"B", "b"}});
  fs::create_directory("zk_temp/keep");
  Make({{"zk_temp/keep/inner", "inner"}});
  ASSERT_TRUE(Recover().ok());
  List({"B", "A"});
  const Outcome<RebuildResult> result = Rebuild();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), RebuildResult::FilesLeftInHoldingDirectory);
  ExpectExactly({{"A", "a"}, {"B", "b"}, {"zk_temp/", ""}});
  EXPECT_EQ(ReadFile("zk_temp/keep/inner"), "inner");
}

// A run that orders folders moves them by rename; one interrupted with a folder held is
// brought home by the next such run, never over a name that is taken, and never by a
// run that leaves folders alone.
TEST_F(RebuildRun, HeldFoldersComeHomeOnlyInARunThatOrdersFolders) {
  Make({{"zk_temp/Album/1.mp3", "one"},
        {"zk_temp/Taken/2.mp3", "two"},
        {"Taken/3.mp3", "three"},
        {"B", "b"}});
  ASSERT_TRUE(RecoverHoldingDirectory(console_).ok());
  EXPECT_EQ(ReadFile("zk_temp/Album/1.mp3"), "one") << "a run that leaves folders alone left it";

  const Outcome<Recovery> recovered = RecoverHoldingDirectory(console_, HeldFolders::BringHome);
  ASSERT_TRUE(recovered.ok());
  EXPECT_EQ(ReadFile("Album/1.mp3"), "one");
  EXPECT_EQ(ReadFile("zk_temp/Taken/2.mp3"), "two") << "a taken name keeps the held folder held";
  EXPECT_EQ(ReadFile("Taken/3.mp3"), "three");
}

TEST_F(RebuildRun, FolderEntriesMoveByRenameWithWhatTheyHold) {
  Make({{"B", "b"}, {"Album/1.mp3", "one"}, {"A", "a"}});
  fs::last_write_time("Album", EvenSecondTime());
  List({"B", "A"});
  const int slot = Slot(table_.EntryCount + 1);
  StoreItem(table_, slot, "Album");
  table_[slot].Kind = ItemKind::Folder;
  table_.EntryCount += 1;
  struct stat before {};
  ASSERT_EQ(stat("Album", &before), 0);
  // By the copy method too: the files are copied, the folder is renamed.
  const Outcome<RebuildResult> result = Rebuild(MoveMethod::Copy);
  ASSERT_TRUE(result.ok());
  ExpectExactly({{"A", "a"}, {"B", "b"}, {"Album/", ""}});
  EXPECT_EQ(ReadFile("Album/1.mp3"), "one");
  struct stat after {};
  ASSERT_EQ(stat("Album", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the folder was made anew instead of renamed";
}

}  // namespace
}  // namespace kovalin
