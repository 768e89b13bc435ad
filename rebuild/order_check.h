#pragma once
// After the passes: does the file system now list the moved files in table order?
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rebuild/placement_steps.h"

namespace kovalin::rebuild {

class Notes;

// CannotTell: the order is set on disk, but the listing shows it only once the volume is
// mounted again. Unverified: nothing shows it, and gaps could not be filled either.
enum class OrderSeen { InOrder, CannotTell, Unverified, OutOfOrder };

// The names of the current directory in the order of their entries on disk (folders
// included), or nothing where the listing does not show that order and the entries'
// places are unknown.
// `placer` is fresh: its scan is the one asked.
std::optional<std::vector<std::string>> NamesOnDisk(const Placer& placer);
// The same where no placer is at hand: one is made only where its scan tells the order.
std::optional<std::vector<std::string>> NamesOnDisk();

// The line for a directory that stands in order whole.
std::string_view AlreadyInOrderLine();

// `expected` are the files that came home, in the order they came; each file out of
// place, and what the volume's listing can tell, is told in `notes`.
OrderSeen CheckOrder(Notes& notes, const std::vector<std::string>& expected, const Placer& placer);

}  // namespace kovalin::rebuild
