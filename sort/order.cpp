#include "sort/order.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <string_view>

namespace kovalin {

KeyNeeds NeedsOf(OrderKey key) {
  switch (key) {
    case OrderKey::Dos:
    case OrderKey::Name:
      return {KeyCollation::None, KeyTimes::NotRead};
    case OrderKey::Natural:
      return {KeyCollation::Collated, KeyTimes::NotRead};
    case OrderKey::Time:
      return {KeyCollation::Collated, KeyTimes::Read};
  }
  std::abort();  // not an OrderKey
}

bool OpenRunCollator(OrderKey key, std::optional<Collator>& collator, std::string& error) {
  collator.reset();
  if (NeedsOf(key).collation == KeyCollation::None) return true;
  const std::string locale = CollationLocale(std::getenv("LC_ALL"), std::getenv("LC_COLLATE"), std::getenv("LANG"));
  std::string why;
  collator = Collator::Open(locale, why);
  if (collator) return true;
  error = "the collation of locale '" + locale + "' cannot be opened (" + why + ")";
  return false;
}

namespace {

// The names' natural keys, computed once per name and compared as unsigned bytes
// (std::string does so).
std::vector<std::string> NaturalKeys(const Collator& collator, const std::vector<OrderItem>& items) {
  std::vector<std::string> keys(items.size());
  for (std::size_t k = 0; k < items.size(); ++k) keys[k] = NaturalKey(collator, items[k]);
  return keys;
}

}  // namespace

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

  const auto by_name = [&](std::size_t a, std::size_t b) { return items[a].name < items[b].name; };
  switch (ordering.key) {
    case OrderKey::Dos:
      break;  // as the exchange sort left them
    case OrderKey::Name:
      std::stable_sort(order.begin(), order.end(), by_name);
      break;
    case OrderKey::Natural: {
      const std::vector<std::string> natural = NaturalKeys(*collator, items);
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (natural[a] != natural[b]) return natural[a] < natural[b];
        return by_name(a, b);
      });
      break;
    }
    case OrderKey::Time: {
      const std::vector<std::string> natural = NaturalKeys(*collator, items);
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (items[a].modified != items[b].modified) return items[a].modified < items[b].modified;
        if (natural[a] != natural[b]) return natural[a] < natural[b];
        return by_name(a, b);
      });
      break;
    }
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
