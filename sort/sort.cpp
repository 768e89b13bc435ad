// The exchange sort of the run with no options, slot by slot as the original makes it, and
// the same order in O(n log n) for a table beyond its 1000 slots.
#include "sort/sort.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace kovalin {
namespace {

// Character codes as unsigned bytes, first difference decides, a prefix sorts first:
// no case folding and no locale. A loop of its own: the names are short, and
// std::string's compare (a library call and a length fix-up per comparison) is slower.
bool Greater(const std::string& a, const std::string& b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  const char* const x = a.data();
  const char* const y = b.data();
  for (std::size_t k = 0; k < common; ++k) {
    const auto cx = static_cast<unsigned char>(x[k]);
    const auto cy = static_cast<unsigned char>(y[k]);
    if (cx != cy) return cx > cy;
  }
  return a.size() > b.size();
}

// The first eight bytes of a name as one big-endian number, a shorter name padded with
// zeros. Where two heads differ they decide as Greater would: the first differing byte
// is either two real bytes or a pad against a real byte, and the name that ends there
// is a prefix of the other. Equal heads say nothing (a name may hold a zero byte), so
// Greater decides those.
std::uint64_t HeadOf(const std::string& name) {
  std::uint64_t head = 0;
  for (std::size_t k = 0; k < 8; ++k) {
    head <<= 8;
    if (k < name.size()) head |= static_cast<unsigned char>(name[k]);
  }
  return head;
}

// The exchanges as the loop made them, carried out on the table: slot k (1..last)
// receives the entry that `from[k]` names, every field with it.
void Place(FileTable& table, const std::vector<int>& from, int last) {
  TakeEntries(table, std::vector<int>(from.begin() + 1, from.begin() + last + 1));
}

// Counts over positions 0..size-1: add one at a position, count those before a position,
// find the k-th position still free.
class PositionCounts {
 public:
  explicit PositionCounts(std::size_t size) : tree_(size + 1, 0) {}
  void Add(std::size_t position, int amount) {
    for (std::size_t k = position + 1; k < tree_.size(); k += k & (~k + 1)) tree_[k] += amount;
  }
  int Before(std::size_t position) const {
    int sum = 0;
    for (std::size_t k = position; k > 0; k -= k & (~k + 1)) sum += tree_[k];
    return sum;
  }
  // The position of the (rank+1)-th counted position, ranks from 0.
  std::size_t Find(int rank) const {
    std::size_t at = 0;
    std::size_t step = 1;
    while (step * 2 < tree_.size()) step *= 2;
    for (; step > 0; step /= 2) {
      if (at + step < tree_.size() && tree_[at + step] <= rank) {
        at += step;
        rank -= tree_[at];
      }
    }
    return at;
  }

 private:
  std::vector<int> tree_;
};

// The order in which the exchange sort leaves one group of equal names. Only smaller
// names and the group itself move the group's members: each pass that takes a smaller
// name out makes one exchange chain; where the group's first member heads the chain, it
// moves to the place of the first smaller name after it. Seen from the group, each pass
// turns its queue once (the head goes to the back) and then queues the members that
// stood after the next smaller name. The queue is a circle with a moving head; the
// members are inserted before the head, and their final places are read back from the
// insertions, last first.
std::vector<int> OrderOfGroup(const std::vector<int>& members,
                              const std::vector<int>& smaller_before, int smaller) {
  std::vector<int> insert_at(members.size());
  int size = 0;
  int head = 0;
  int passes_done = 0;
  for (std::size_t k = 0; k < members.size(); ++k) {
    const int turns = smaller_before[k] - passes_done;
    if (turns > 0 && size > 0) head = (head + turns) % size;
    passes_done = smaller_before[k];
    insert_at[k] = head;
    ++head;
    ++size;
  }
  if (smaller > passes_done) head = (head + smaller - passes_done) % size;
  head %= size;

  std::vector<int> circle(members.size());
  PositionCounts free(members.size());
  for (std::size_t k = 0; k < members.size(); ++k) free.Add(k, 1);
  for (std::size_t k = members.size(); k-- > 0;) {
    const std::size_t at = free.Find(insert_at[k]);
    circle[at] = members[k];
    free.Add(at, -1);
  }
  std::rotate(circle.begin(), circle.begin() + head, circle.end());
  return circle;
}

}  // namespace

std::vector<int> ExchangeOrder(const std::vector<std::string>& names) {
  std::vector<int> by_name(names.size());
  std::iota(by_name.begin(), by_name.end(), 0);
  std::stable_sort(by_name.begin(), by_name.end(), [&](int a, int b) {
    return Greater(names[static_cast<std::size_t>(b)], names[static_cast<std::size_t>(a)]);
  });
  std::vector<int> order;
  order.reserve(names.size());
  PositionCounts smaller(names.size());
  int smaller_count = 0;
  for (std::size_t first = 0; first < by_name.size();) {
    std::size_t end = first + 1;
    const std::string& name = names[static_cast<std::size_t>(by_name[first])];
    while (end < by_name.size() && names[static_cast<std::size_t>(by_name[end])] == name) ++end;
    const std::vector<int> members(by_name.begin() + static_cast<std::ptrdiff_t>(first),
                                   by_name.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<int> smaller_before;
    for (const int member : members)
      smaller_before.push_back(smaller.Before(static_cast<std::size_t>(member)));
    for (const int member : OrderOfGroup(members, smaller_before, smaller_count))
      order.push_back(member);
    for (const int member : members) smaller.Add(static_cast<std::size_t>(member), 1);
    smaller_count += static_cast<int>(members.size());
    first = end;
  }
  return order;
}

namespace {

// Beyond the original's table the exchange loop's time grows with the square of the
// names; the same order comes from ExchangeOrder. The passes are those the loop makes:
// one where the names stand in order, two where its first pass exchanged any.
int SortBeyondTable(FileTable& table, int last) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(last));
  for (int k = 1; k <= last; ++k) names.push_back(table[k].BaseName);
  if (std::is_sorted(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return Greater(b, a); })) {
    return 1;
  }
  std::vector<int> from(static_cast<std::size_t>(last) + 1, 0);
  const std::vector<int> order = ExchangeOrder(names);
  for (std::size_t k = 0; k < order.size(); ++k) from[k + 1] = order[k] + 1;
  Place(table, from, last);
  return 2;
}

}  // namespace

int SortFileList(FileTable& table, const Counter& n) {
  if (Slot(n) > kTableCapacity) return SortBeyondTable(table, Slot(n));
  // The loop exchanges a head and a slot number per entry, not the entry's strings; the
  // entries take their places once, at the end. A comparison then seldom reads a name.
  std::vector<std::uint64_t> heads(table.entries.size());
  std::vector<int> from(table.entries.size());
  for (std::size_t slot = 0; slot < heads.size(); ++slot) {
    heads[slot] = HeadOf(table.entries[slot].BaseName);
    from[slot] = static_cast<int>(slot);
  }
  bool moved = false;
  int passes = 0;
  Counter exchanged = 1;
  while (exchanged == 1) {
    ++passes;
    exchanged = 0;
    const Counter last_i = n;  // read once when the loop starts
    for (Counter i = 1; i <= last_i; i += 1) {
      const Counter last_j = n;
      for (Counter j = i + 1; j <= last_j; j += 1) {
        const auto a = static_cast<std::size_t>(Slot(i));
        const auto b = static_cast<std::size_t>(Slot(j));
        // Only a strictly greater name moves: equal base names are never exchanged
        // with each other directly.
        const bool greater = heads[a] != heads[b]
                                 ? heads[a] > heads[b]
                                 : Greater(table[from[a]].BaseName, table[from[b]].BaseName);
        if (greater) {
          std::swap(heads[a], heads[b]);
          std::swap(from[a], from[b]);
          exchanged = 1;
          moved = true;
        }
      }
    }
  }
  if (moved) Place(table, from, Slot(n));
  return passes;
}

}  // namespace kovalin
