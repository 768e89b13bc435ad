// The error codes of the file service routines against real conditions in a scratch
// folder: empty and missing names, read-only files, directories, symbolic links, long
// names, and names that already exist.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "filesvc/filesvc.h"
#include "filesvc/to_asciiz.h"
#include "filesvc_test_support.h"

namespace kovalin {
namespace {

namespace fs = std::filesystem;

// Turns the output argument into a return value, so that a whole call fits in one expectation or
// table row. The error starts at -7, a code no EXPECT_EQ here asks for, so in those checks a
// routine that returns without setting it fails the test.
int Copy(const std::string& source, const std::string& destination,
         CreateDisposition how = CreateDisposition::Replace) {
  ErrorCode error = -7;
  FileCopy(source, destination, error, how);
  return error;
}
int Delete(const std::string& name) {
  ErrorCode error = -7;
  FileDelete(name, error);
  return error;
}
int Exists(const std::string& name) {
  // Starts at 7 because the expectations know only -1 for yes and 0 for no; an answer left unset
  // matches neither.
  TruthValue answer = 7;
  FileExists(name, answer);
  return answer;
}
int Commit(const std::string& name) {
  ErrorCode error = -7;
  FileCommit(name, error);
  return error;
}
int Rename(const std::string& from, const std::string& to) {
  ErrorCode error = -7;
  FileRename(from, to, error);
  return error;
}

using FileErrorTest = testing::ScratchDirectoryTest;

TEST_F(FileErrorTest, EmptyNamesGiveFileNotFoundAndTouchNothing) {
  testing::WriteFile("a.txt", "abc");
  EXPECT_EQ(Copy("", "b.txt"), 2);
  EXPECT_EQ(Copy("a.txt", ""), 2);
  EXPECT_EQ(Delete(""), 2);
  EXPECT_EQ(Exists(""), 0);
  EXPECT_EQ(Commit(""), 2);
  EXPECT_EQ(Rename("", "b.txt"), 2);
  EXPECT_EQ(Rename("a.txt", ""), 2);
  EXPECT_EQ(testing::ReadFile("a.txt"), "abc");
  // a.txt is still the only entry, so neither the copies nor the renames made b.txt or anything
  // else.
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

TEST_F(FileErrorTest, MissingFileGives2AndMissingDirectoryGives3) {
  testing::WriteFile("a.txt", "abc");
  struct Row {
    const char* what;
    int got;
    int expected;
  };
  // The calls run here, top to bottom, while the array is being filled; the loop below only
  // compares the stored codes. The rows can share a.txt and the folder because each call is
  // expected to fail or merely asks whether a name exists.
  const Row rows[] = {
      {"copy from missing file", Copy("missing.txt", "b.txt"), 2},
      {"copy from missing directory", Copy("nodir\\a.txt", "b.txt"), 3},
      {"copy into missing directory", Copy("a.txt", "nodir\\b.txt"), 3},
      {"delete missing file", Delete("missing.txt"), 2},
      {"delete in missing directory", Delete("nodir\\a.txt"), 3},
      {"commit missing file", Commit("missing.txt"), 2},
      {"rename missing file", Rename("missing.txt", "b.txt"), 2},
      {"exists: missing file", Exists("missing.txt"), 0},
      {"exists: missing directory", Exists("nodir\\a.txt"), 0},
  };
  for (const Row& row : rows) EXPECT_EQ(row.got, row.expected) << row.what;
  EXPECT_FALSE(fs::exists("b.txt"));
  EXPECT_EQ(testing::ReadFile("a.txt"), "abc");
}

TEST_F(FileErrorTest, ReadOnlyFileExistsButIsNeitherDeletedNorReplaced) {
  testing::WriteFile("ro.txt", "keep me");
  testing::WriteFile("other.txt", "other");
  testing::MakeReadOnly("ro.txt");
  EXPECT_EQ(Exists("ro.txt"), -1);
  EXPECT_EQ(Delete("ro.txt"), 5);
  EXPECT_EQ(Copy("other.txt", "ro.txt"), 5);
  EXPECT_EQ(testing::ReadFile("ro.txt"), "keep me");
}

TEST_F(FileErrorTest, DirectoryIsNoFile) {
  fs::create_directory("sub");
  testing::WriteFile("sub/inner.txt", "inner");
  EXPECT_EQ(Exists("sub"), 0);
  EXPECT_NE(Copy("sub", "b.txt"), 0);
  EXPECT_FALSE(fs::exists("b.txt"));
  // sub holds a file, so reading inner.txt afterwards shows that the refused delete touched
  // nothing inside it either.
  EXPECT_NE(Delete("sub"), 0);
  EXPECT_EQ(testing::ReadFile("sub/inner.txt"), "inner");
  // A name inside the directory is reached with "\".
  EXPECT_EQ(Exists("sub\\inner.txt"), -1);
}

TEST_F(FileErrorTest, SymbolicLinksAreNotFollowed) {
  fs::create_directory("outside");
  testing::WriteFile("outside/target.txt", "outside data");
  fs::create_directory("here");
  // Later relative names are resolved from here, which puts the folder "outside" beyond the
  // working directory. The link targets start with ".." because a relative target is resolved from
  // the folder that holds the link.
  fs::current_path("here");
  fs::create_symlink("../outside/target.txt", "link.txt");
  fs::create_directory_symlink("../outside", "dirlink");
  testing::WriteFile("a.txt", "abc");

  EXPECT_EQ(Exists("link.txt"), 0);
  EXPECT_EQ(Exists("dirlink\\target.txt"), 0);
  EXPECT_NE(Copy("link.txt", "b.txt"), 0);
  EXPECT_FALSE(fs::exists("b.txt"));
  EXPECT_NE(Copy("a.txt", "link.txt"), 0);
  EXPECT_NE(Copy("a.txt", "dirlink\\target.txt"), 0);
  // new.txt does not exist and is no link itself, so this refusal has to come from the directory
  // part of the path.
  EXPECT_NE(Copy("a.txt", "dirlink\\new.txt"), 0);
  EXPECT_NE(Delete("dirlink\\target.txt"), 0);
  EXPECT_NE(Commit("link.txt"), 0);
  EXPECT_FALSE(fs::exists("../outside/new.txt"));
  EXPECT_EQ(testing::ReadFile("../outside/target.txt"), "outside data");
  EXPECT_EQ(std::distance(fs::directory_iterator("../outside"), fs::directory_iterator()), 1);
}

TEST_F(FileErrorTest, NamesBeyondTheLongestAreCutBeforeTheyReachTheDisk) {
  // "zk_temp\" and a name of the host's longest: the longest a service takes.
  fs::create_directory("zk_temp");
  const std::string kept = "zk_temp\\" + std::string(filesvc::kLongestHostName, 'n');
  // These 21 characters lie past the limit and must be gone before the host sees the name; uncut,
  // the part after the backslash would be longer than the host's longest name.
  const std::string hundred = kept + std::string(21, 'x');
  testing::WriteFile("a.txt", "abc");

  EXPECT_EQ(Copy("a.txt", hundred), 0);
  EXPECT_EQ(testing::ReadFile("zk_temp/" + std::string(filesvc::kLongestHostName, 'n')), "abc");
  EXPECT_EQ(std::distance(fs::directory_iterator("zk_temp"), fs::directory_iterator()), 1);
  // The same overlong name finds and then deletes the file, because these services cut it at the
  // same place as the copy did.
  EXPECT_EQ(Exists(hundred), -1);
  EXPECT_EQ(Delete(hundred), 0);
  EXPECT_FALSE(fs::exists("zk_temp/" + std::string(filesvc::kLongestHostName, 'n')));
  // A NUL ends the name just as well.
  EXPECT_EQ(Exists(std::string("a.txt\0junk", 10)), -1);
}

TEST_F(FileErrorTest, CreateNewAndRenameNeverReplaceAnExistingName) {
  testing::WriteFile("a.txt", "abc");
  testing::WriteFile("taken.txt", "the only copy");
  fs::create_directory("subdir");
  // The wrapper defaults to Replace, so New has to be passed; a taken name gives 80 whether a file
  // or a directory holds it.
  EXPECT_EQ(Copy("a.txt", "taken.txt", CreateDisposition::New), 80);
  EXPECT_EQ(Copy("a.txt", "subdir", CreateDisposition::New), 80);
  EXPECT_NE(Rename("a.txt", "taken.txt"), 0);
  EXPECT_EQ(testing::ReadFile("taken.txt"), "the only copy");
  EXPECT_EQ(testing::ReadFile("a.txt"), "abc");
}

}  // namespace
}  // namespace kovalin
