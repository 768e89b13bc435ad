#pragma once
// After the passes: does the file system now list the moved files in table order?
#include <string>
#include <vector>

#include "rebuild/placement_steps.h"

namespace kovalin::rebuild {

class Notes;

enum class OrderSeen { InOrder, CannotTell, OutOfOrder };

// `expected` are the files that came home, in the order they came; each file out of
// place, and what the volume's listing can tell, is told in `notes`.
OrderSeen CheckOrder(Notes& notes, const std::vector<std::string>& expected, const Placer& placer);

}  // namespace kovalin::rebuild
