#pragma once
// --stamp-times: modification times that put the chosen order oldest first, for players
// that sort by date. Nothing undoes it: the old times are not kept.
#include <cstdint>
#include <string>
#include <vector>

namespace kovalin {

// The times of `count` files in their order: two seconds apart (FAT's steps), the last
// at `now` rounded down to FAT's steps. Pure.
std::vector<std::int64_t> StampTimesOf(std::size_t count, std::int64_t now);

// The files of the current directory named in `order` stamped so; a line for each that
// could not be (it keeps its time). Returns those lines.
std::vector<std::string> StampTimes(const std::vector<std::string>& order);

}  // namespace kovalin
