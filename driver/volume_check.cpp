// The volume judged before anything is touched: whether it keeps an order of its own, and
// whether the directory can be written.
#include "driver/volume_check.h"

#include "platform/file_systems.h"

namespace kovalin {

// The file system's kind settles the verdict by itself except under hash order, where
// `facts.listing` decides too.
OrderKeeping JudgeVolume(const dos::VolumeFacts& facts) {
  using dos::EntryOrder;
  switch (dos::FactsOf(facts.system).order) {
    case EntryOrder::AsMade: return OrderKeeping::Keeps;
    // The same file system can go either way: a directory listed InPlace gives Keeps, any other
    // listing gives OwnOrder.
    case EntryOrder::ByHashUnlessInPlace:
      return facts.listing == dos::DirectoryListing::InPlace ? OrderKeeping::Keeps
                                                             : OrderKeeping::OwnOrder;
    case EntryOrder::NewestFirst:
    case EntryOrder::OwnLayout: return OrderKeeping::OwnOrder;
    // With no default label, a compiler can warn when a new EntryOrder is left out here.
    case EntryOrder::Unknown: break;
  }
  return OrderKeeping::Unknown;
}

// Call it only after JudgeVolume returned OwnOrder: the verdict is not checked again, and AsMade
// would get the default wording.
std::string OwnOrderSentence(const dos::VolumeFacts& facts) {
  const dos::FileSystemFacts& file_system = dos::FactsOf(facts.system);
  const std::string name(file_system.name);
  std::string how;
  switch (file_system.order) {
    case dos::EntryOrder::ByHashUnlessInPlace:
      how = "this " + name + " directory lists its entries by name hash";
      break;
    case dos::EntryOrder::NewestFirst: how = name + " lists the newest entries first"; break;
    default: how = name + " keeps its own order of entries"; break;
  }
  return how +
         ", so ordering cannot change it and nothing was touched; order on disk "
         "matters on a FAT or exFAT volume (--force runs anyway)";
}

// The check is on the process's current directory; `where` only fills the text, so enter the
// directory first. An empty optional means it is writable.
std::optional<std::string> UnwritableLine(const std::string& where) {
  const dos::HostRefusal refused = dos::CheckCurrentDirectoryWritable();
  if (!refused.refused()) return std::nullopt;
  return "cannot write in '" + where + "': " + refused.reason + "; nothing was made or moved";
}

}  // namespace kovalin
