// --check on one directory: its entries compared with the order the dry run plans, and
// the exit code and line that say whether it stands in that order.
#include "driver/check.h"

#include "driver/critical_handler.h"
#include "driver/dry_run.h"
#include "driver/exit_code.h"
#include "driver/output.h"
#include "driver/volume_check.h"
#include "platform/volume.h"
#include "rebuild/mover.h"
#include "rebuild/names.h"
#include "rebuild/notes.h"
#include "rebuild/order_check.h"
#include "rebuild/placement_steps.h"
#include "rebuild/probe.h"

namespace kovalin {

int CheckDirectory(const RunOptions& options, const std::string& where) {
  const InstalledCriticalHandler handler;
  const Outcome<std::vector<dos::DirectoryEntry>> entries = ListCurrentDirectory();
  if (!entries.ok()) return Code(Exit::CannotList);
  const auto out_of_order = [&](const std::string& why) {
    WriteError("kovalin: " + where + ": not in order: " + why + "\n");
    return Code(Exit::NotInTableOrder);
  };
  // A file system that keeps an order of its own has no order of entries to check.
  if (const dos::Result<dos::VolumeFacts> volume = dos::ExamineCurrentDirectory();
      volume.ok() && JudgeVolume(volume.value()) == OrderKeeping::OwnOrder) {
    WriteError("kovalin: " + rebuild::InFolder(where, OwnOrderSentence(volume.value())) + "\n");
    return Code(Exit::OwnOrder);
  }
  // The files a run would delete first stand in the way of the order.
  if (options.junk_files == JunkFiles::Deleted) {
    if (const std::vector<std::string> junk =
            JunkFilesOf(entries.value(), options.exclude, dos::CurrentNameCase());
        !junk.empty())
      return out_of_order(rebuild::Printable(junk.front()) + " would be deleted");
  }
  const std::optional<std::vector<std::string>> on_disk = rebuild::NamesOnDisk();
  if (!on_disk) return out_of_order("the order of its entries on disk cannot be read here");
  RunOptions planned = options;
  planned.method = rebuild::MethodHere(options.method).method;
  const Outcome<DryRunOrder> order =
      PlanOrder(entries.value(), planned, dos::CurrentNameCase(), rebuild::LookUpOnDisk, on_disk);
  if (!order.ok()) {
    WriteError("kovalin: " + where + ": the order cannot be planned: " +
               std::string(Message(order.error().error)) + "\n");
    return ExitCodeOf(order.error().error);
  }
  if (!order.value().AllInPlace()) {
    return out_of_order(rebuild::Printable(order.value().moved[order.value().in_place]) +
                        " is the first entry out of place");
  }
  return WriteOut(where + ": in order\n");
}

}  // namespace kovalin
