#include "sort/order.h"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "sort/collation.h"

namespace kovalin {

std::string NaturalKey(const Collator& collator, const OrderItem& item) {
  const std::string_view name = item.name;
  const std::size_t dot = item.kind == ItemKind::File ? name.rfind('.') : std::string_view::npos;
  if (dot == std::string_view::npos || dot == 0) return collator.Key(name);
  // A collation key holds no zero byte, so the zero between the parts makes the stem
  // decide first and the extension only between equal stems.
  std::string key = collator.Key(name.substr(0, dot));
  key.push_back('\0');
  key += collator.Key(name.substr(dot + 1));
  return key;
}

std::vector<std::size_t> ArrangeItems(const std::vector<OrderItem>& items, const Ordering& ordering,
                                      const Collator* collator) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});

  if (ordering.key != OrderKey::Dos) {
    // Keys computed once per name, compared as unsigned bytes (std::string does so).
    std::vector<std::string> natural(items.size());
    if (ordering.key != OrderKey::Name) {
      for (std::size_t k = 0; k < items.size(); ++k) natural[k] = NaturalKey(*collator, items[k]);
    }
    const auto before = [&](std::size_t a, std::size_t b) {
      if (ordering.key == OrderKey::Time && items[a].modified != items[b].modified) {
        return items[a].modified < items[b].modified;
      }
      if (natural[a] != natural[b]) return natural[a] < natural[b];
      return items[a].name < items[b].name;
    };
    std::stable_sort(order.begin(), order.end(), before);
  }
  if (ordering.direction == Direction::Reverse) std::reverse(order.begin(), order.end());

  const auto is_folder = [&](std::size_t k) { return items[k].kind == ItemKind::Folder; };
  switch (ordering.folders) {
    case FolderPlace::First:
      std::stable_partition(order.begin(), order.end(), is_folder);
      break;
    case FolderPlace::Last:
      std::stable_partition(order.begin(), order.end(), [&](std::size_t k) { return !is_folder(k); });
      break;
    case FolderPlace::Stay:
    case FolderPlace::Mixed:
      break;
  }
  return order;
}

}  // namespace kovalin
