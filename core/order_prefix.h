#pragma once
// How much of a wanted order already stands on disk: the entries of that length stay
// where they are, and only the rest has to move. Pure.
#include <cstddef>
#include <unordered_set>
#include <vector>

namespace kovalin {

// The length of the longest beginning of `wanted` that `on_disk` already holds in that
// order, counting only the entries of `on_disk` that `wanted` names (every other entry
// keeps its place whatever the run does). `wanted.size()` when the whole order stands.
template <class Name, class Hash = std::hash<Name>>
std::size_t InOrderPrefix(const std::vector<Name>& on_disk, const std::vector<Name>& wanted) {
  const std::unordered_set<Name, Hash> named(wanted.begin(), wanted.end());
  std::size_t k = 0;
  for (const Name& name : on_disk) {
    if (named.count(name) == 0) continue;
    if (k == wanted.size() || !(name == wanted[k])) break;
    ++k;
  }
  return k;
}

}  // namespace kovalin
