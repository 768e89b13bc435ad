#pragma once
// The one scratch folder of the unit tests: a fresh folder under the temporary
// directory, removed with everything in it when it goes (write permission given back
// first, so read-only files and folders go too). ScratchDirectoryTest also makes it
// the current directory for the length of a test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kovalin::testing {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << name;
}

inline std::string ReadFile(const fs::path& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// DOS read-only: no write bit for anyone.
inline void MakeReadOnly(const fs::path& name) {
  fs::permissions(name, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "kovalin-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
      if (!entry.is_symlink(ignored)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

  // A file with the given bytes and permissions.
  fs::path File(const std::string& name, const std::string& bytes, fs::perms perms) const {
    const fs::path file = path_ / name;
    WriteFile(file, bytes);
    fs::permissions(file, perms);
    return file;
  }
  // An executable shell script.
  fs::path Script(const std::string& name, const std::string& body) const {
    return File(name, "#!/bin/sh\n" + body + "\n", fs::perms::owner_all);
  }

 private:
  fs::path path_;
};

class ScratchDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    ASSERT_FALSE(scratch_.path().empty()) << "no scratch folder could be made";
    fs::current_path(scratch_.path());
  }
  void TearDown() override { fs::current_path(previous_); }

  const fs::path& dir() const { return scratch_.path(); }
  static void WriteFile(const fs::path& name, const std::string& bytes) {
    testing::WriteFile(name, bytes);
  }
  static std::string ReadFile(const fs::path& name) { return testing::ReadFile(name); }
  static void MakeReadOnly(const fs::path& name) { testing::MakeReadOnly(name); }

  ScratchFolder scratch_;

 private:
  fs::path previous_;
};

}  // namespace kovalin::testing
