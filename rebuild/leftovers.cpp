// What an earlier run, or someone else, left under the run's fixed names: checked
// before anything else, so that a run never writes through or over what is not its own.
#include <optional>
#include <string>
#include <vector>

#include "core/fixed_names.h"
#include "platform/file_state.h"
#include "platform/files.h"
#include "rebuild/compare.h"
#include "rebuild/error_words.h"
#include "rebuild/probe.h"
#include "rebuild/rebuild.h"
#include "rebuild/recovery_plan.h"
#include "rebuild/text_file.h"

namespace kovalin {
namespace {

// A name whose state cannot be read is neither the user's nor another's: the run says
// it cannot tell, and by the cause's own number.
LeftoverRefusal CannotTell(std::string_view name, dos::DosError why) {
  const RuntimeError error = why == dos::DosError::TooManyOpenFiles ? RuntimeError::TooManyFiles
                                                                    : RuntimeError::DeviceIoError;
  return LeftoverRefusal{std::string(name) + " here cannot be looked at (" +
                             rebuild::InWords(static_cast<ErrorCode>(dos::Code(why))) +
                             "), so this run cannot tell whose it is; nothing was done",
                         error};
}

}  // namespace

std::optional<LeftoverRefusal> FindLeftoverRefusal() {
  const dos::Result<dos::Sharing> sharing = dos::GetSharing("");
  const bool shared = !sharing.ok() || sharing.value() == dos::Sharing::Shared;

  if (shared && rebuild::Probe(kHoldingDirectory) == rebuild::Presence::Present) {
    const dos::Result<dos::FileState> holding = dos::GetFileState(kHoldingDirectory);
    if (!holding.ok()) return CannotTell(kHoldingDirectory, holding.error());
    if (!holding.value().owned_by_us) {
      return LeftoverRefusal{
          "zk_temp here belongs to another user, so this run cannot use it; nothing was done",
          RuntimeError::FileAlreadyExists};
    }
  }

  const rebuild::Presence presence = rebuild::Probe(kListFileName);
  if (presence == rebuild::Presence::Absent) return std::nullopt;
  const dos::Result<dos::FileState> list = dos::GetFileState(kListFileName);
  if (!list.ok() && list.error() != dos::DosError::FileNotFound) {
    return CannotTell(kListFileName, list.error());
  }
  if (!list.ok() && presence == rebuild::Presence::Unknown) return std::nullopt;
  if (shared && (!list.ok() || !list.value().owned_by_us)) {
    return LeftoverRefusal{
        "kovalin.map here belongs to another user, and a run would overwrite it; nothing was done",
        RuntimeError::FileAlreadyExists};
  }
  // Never written through: a second link, a device or FIFO, another user's file.
  if (list.ok()) {
    const rebuild::ListFileEntry entry = rebuild::JudgeListFileEntry(
        list.value().links, list.value().regular, list.value().owned_by_us);
    if (entry != rebuild::ListFileEntry::Writable) {
      return LeftoverRefusal{"kovalin.map here is not a list file that a run may write: " +
                                 std::string(rebuild::ListFileEntryWords(entry)) +
                                 ". Rename it, then run kovalin again; nothing was done",
                             RuntimeError::FileAlreadyExists};
    }
  }
  // A list file is small: a thousand names at most.
  constexpr std::size_t kLargestListFile = 1024 * 1024;
  const std::string text = rebuild::ReadText(kListFileName, kLargestListFile + 1);
  std::vector<std::string> names;
  for (const std::string_view directory : {std::string_view(), kHoldingDirectory}) {
    const auto entries = dos::ListDirectory(directory);
    if (!entries.ok()) continue;
    for (const dos::DirectoryEntry& entry : entries.value()) names.push_back(entry.name);
  }
  const bool is_file =
      list.ok() && rebuild::ReadWhole(kListFileName) == rebuild::ReadBack::Complete;
  if (!is_file || text.size() > kLargestListFile || !rebuild::HasListFileForm(text, names)) {
    return LeftoverRefusal{
        "kovalin.map here is not the list file of an interrupted run of kovalin, and a run "
        "would overwrite and delete it: rename it, then run kovalin again; nothing was done",
        RuntimeError::FileAlreadyExists};
  }
  return std::nullopt;
}

}  // namespace kovalin
