#include "rebuild/file_ops.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/dos_error.h"
#include "platform/files.h"

namespace kovalin::rebuild {

using dos::DosError;

Presence Probe(std::string_view name) {
  const dos::Result<std::uint8_t> attributes = dos::GetAttributes(name);
  if (attributes.ok()) return Presence::Present;
  if (attributes.error() == DosError::FileNotFound || attributes.error() == DosError::PathNotFound) {
    return Presence::Absent;
  }
  return Presence::Unknown;
}

OpenFile::OpenFile(std::string_view name) {
  const dos::Result<dos::Handle> opened = dos::Open(name, dos::OpenMode::ReadDenyNone);
  if (opened.ok()) handle_ = opened.value();
}

OpenFile::~OpenFile() {
  if (handle_ != dos::kNoHandle) (void)dos::Close(handle_);
}

namespace {

constexpr std::size_t kCompareBlock = 32768;

// Fills `buffer` as far as the file goes; false on a read error.
bool ReadBlock(dos::Handle handle, std::array<std::byte, kCompareBlock>& buffer, std::size_t& got) {
  got = 0;
  while (got < buffer.size()) {
    const dos::Result<std::uint16_t> read =
        dos::Read(handle, std::span<std::byte>(buffer).subspan(got));
    if (!read.ok()) return false;
    if (read.value() == 0) break;
    got += read.value();
  }
  return true;
}

}  // namespace

Comparison CompareFiles(std::string_view held, std::string_view twin) {
  const OpenFile a(held);
  const OpenFile b(twin);
  if (!a.ok() || !b.ok()) return Comparison::Unreadable;
  static std::array<std::byte, kCompareBlock> block_a;
  static std::array<std::byte, kCompareBlock> block_b;
  for (;;) {
    std::size_t got_a = 0;
    std::size_t got_b = 0;
    if (!ReadBlock(a.handle(), block_a, got_a) || !ReadBlock(b.handle(), block_b, got_b)) {
      return Comparison::Unreadable;
    }
    const std::size_t common = std::min(got_a, got_b);
    if (!std::equal(block_a.begin(), block_a.begin() + static_cast<std::ptrdiff_t>(common),
                    block_b.begin())) {
      return Comparison::Different;
    }
    // A block shorter than the other's is the end of that file.
    if (got_a < got_b) return Comparison::HeldIsPrefix;
    if (got_b < got_a) return Comparison::TwinIsPrefix;
    if (got_a < kCompareBlock) return Comparison::Identical;
  }
}

bool IsRenameRefusal(ErrorCode error) {
  return IsDosError(error, DosError::NotSameDevice) ||
         IsDosError(error, DosError::InvalidFunction);
}

MoveOutcome Mover::Move(const std::string& from, const std::string& to, IfSourceStays if_stays) {
  if (method_ == MoveMethod::Copy) return Copy(from, to, if_stays);

  // A rename never replaces an existing name (the service refuses), so the check for
  // a taken name waits until a rename has failed: a rename costs one call then.
  ErrorCode error = 0;
  FileRename(from, to, error);
  if (error == 0) return {MoveResult::Moved, 0};
  if (IsRenameRefusal(error)) {
    rename_refused_ = true;
    return Copy(from, to, if_stays);
  }
  const Presence source = Probe(from);
  if (source == Presence::Present && Probe(to) != Presence::Absent) {
    return {MoveResult::Collision, 0};
  }
  // A rename is all or nothing; a failure reported after it took effect is seen here.
  if (source == Presence::Absent && Probe(to) == Presence::Present) {
    return {MoveResult::Moved, 0};
  }
  return {MoveResult::NotMoved, error};
}

MoveOutcome Mover::Copy(const std::string& from, const std::string& to, IfSourceStays if_stays) {
  // Never replace what this run did not make; create-new would not either, and this
  // also keeps a partial-copy cleanup away from a file that stood there before.
  if (Probe(to) != Presence::Absent) return {MoveResult::Collision, 0};
  ErrorCode error = 0;
  FileCopy(from, to, error, CreateDisposition::New);
  if (error != 0) {
    // The name was free just before, so what stands there now is this copy's partial
    // destination; the source is untouched by a copy.
    if (!IsDosError(error, DosError::FileExists) &&
        Probe(to) == Presence::Present) {
      ErrorCode ignored = 0;
      FileDelete(to, ignored);
    }
    return {MoveResult::NotMoved, error};
  }
  // The copy must be on the disk before its source may go.
  FileCommit(to, error);
  if (error != 0) {
    ErrorCode ignored = 0;
    FileDelete(to, ignored);
    return {MoveResult::NotMoved, error};
  }
  FileDelete(from, error);
  if (error == 0) return {MoveResult::Moved, 0};
  switch (Probe(from)) {
    case Presence::Absent: return {MoveResult::Moved, 0};
    case Presence::Present:
      if (if_stays == IfSourceStays::DropCopy) {
        ErrorCode ignored = 0;
        FileDelete(to, ignored);
        return {Probe(to) == Presence::Absent ? MoveResult::NotMoved : MoveResult::BothKept, error};
      }
      return {MoveResult::BothKept, error};
    case Presence::Unknown: break;
  }
  // Unsure whether the source is still there: keep the committed copy.
  return {MoveResult::BothKept, error};
}

}  // namespace kovalin::rebuild

namespace kovalin::rebuild {

namespace {
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool SameFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}
}  // namespace

HoldingState ProbeHoldingDirectory() {
  const dos::Result<std::uint8_t> attributes = dos::GetAttributes(kHoldingDirectory);
  const dos::Result<std::vector<dos::DirectoryEntry>> here = dos::ListDirectory("");
  // The kind as the directory lists it: a link or a FIFO is never taken for a directory.
  const dos::DirectoryEntry* listed = nullptr;
  if (here.ok()) {
    for (const dos::DirectoryEntry& e : here.value()) {
      if (e.name == kHoldingDirectory) listed = &e;
    }
    if (listed == nullptr && attributes.ok()) {
      // A file system that folds case finds "ZK_TEMP" under "zk_temp".
      for (const dos::DirectoryEntry& e : here.value()) {
        if (SameFolded(e.name, kHoldingDirectory)) listed = &e;
      }
    }
  }
  if (!attributes.ok()) {
    const bool not_found = attributes.error() == DosError::FileNotFound ||
                           attributes.error() == DosError::PathNotFound;
    return not_found && here.ok() && listed == nullptr ? HoldingState::Absent
                                                       : HoldingState::NotADirectory;
  }
  if ((attributes.value() & dos::attr::Directory) == 0) return HoldingState::NotADirectory;
  if (listed == nullptr || listed->kind != dos::EntryKind::Directory) return HoldingState::NotADirectory;
  const dos::Result<std::vector<dos::DirectoryEntry>> inside = dos::ListDirectory(kHoldingDirectory);
  if (!inside.ok()) return HoldingState::NotADirectory;
  return inside.value().empty() ? HoldingState::EmptyDirectory : HoldingState::DirectoryWithEntries;
}

std::string ReadText(std::string_view name, std::size_t limit) {
  const OpenFile file(name);
  std::string text;
  if (!file.ok()) return text;
  std::array<std::byte, 4096> buffer;
  while (text.size() < limit) {
    const dos::Result<std::uint16_t> read = dos::Read(file.handle(), buffer);
    if (!read.ok() || read.value() == 0) break;
    for (std::size_t k = 0; k < read.value(); ++k) text += static_cast<char>(buffer[k]);
  }
  return text;
}

}  // namespace kovalin::rebuild
