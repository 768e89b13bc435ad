// The orders of kovalin's own options: each key computed once per name, the stable sort,
// the playlist and --last groups, and the seeded shuffle of --order=random.
#include "sort/order.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <random>

#include "core/ascii_case.h"
#include "core/fixed_names.h"
#include "sort/junk.h"
#include "sort/letter_case.h"

namespace kovalin {
namespace {

// The bytes a byte order compares: ASCII letters as upper case under --ignore-case.
std::string ByteKey(std::string_view name, LetterCase letter_case) {
  return letter_case == LetterCase::IgnoreAscii ? UpperAscii(name) : std::string(name);
}

// The original's key: the name up to its first dot, blanks at either end trimmed.
std::string_view DosBase(std::string_view name) {
  name = name.substr(0, name.find('.'));
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') + 1 - first);
}

// An unbiased draw from 0..bound-1: draws past the last whole multiple of bound are
// drawn again.
std::uint64_t Draw(std::mt19937_64& engine, std::uint64_t bound) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t limit = max - (max % bound + 1) % bound;
  for (;;) {
    const std::uint64_t x = engine();
    if (x <= limit) return x % bound;
  }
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

std::string_view WithoutPrefix(std::string_view name, const std::vector<std::string>& prefixes) {
  std::size_t skipped = 0;
  for (const std::string& prefix : prefixes) {
    const std::optional<std::size_t> spanned = LettersPrefix(name, prefix);
    if (spanned && *spanned > skipped && *spanned < name.size()) skipped = *spanned;
  }
  return name.substr(skipped);
}

std::optional<std::uint32_t> TagNumber(std::string_view text) {
  const auto skip_blanks = [&] {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  };
  const auto digits = [&]() -> std::optional<std::uint64_t> {
    std::uint64_t value = 0;
    std::size_t count = 0;
    while (count < text.size() && text[count] >= '0' && text[count] <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(text[count] - '0');
      if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
      ++count;
    }
    if (count == 0) return std::nullopt;
    text.remove_prefix(count);
    return value;
  };
  skip_blanks();
  const std::optional<std::uint64_t> number = digits();
  if (!number) return std::nullopt;
  skip_blanks();
  if (!text.empty() && text.front() == '/') {
    // "3/12": the total after the slash may be missing, never something else.
    text.remove_prefix(1);
    skip_blanks();
    if (!text.empty() && !digits()) return std::nullopt;
    skip_blanks();
  }
  if (!text.empty() || *number == 0) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

std::vector<std::size_t> Shuffle(std::size_t count, std::uint64_t seed) {
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::mt19937_64 engine(seed);
  // Fisher and Yates: each place takes one of the entries not yet placed, all equally likely.
  for (std::size_t k = count; k > 1; --k) {
    std::swap(order[k - 1], order[Draw(engine, k)]);
  }
  return order;
}

KeyNeeds NeedsOf(OrderKey key) {
  switch (key) {
    case OrderKey::Dos:
    case OrderKey::Name:
    case OrderKey::Random: return {KeyCollation::None, KeyTimes::NotRead, KeyTags::NotRead};
    case OrderKey::Natural: return {KeyCollation::Collated, KeyTimes::NotRead, KeyTags::NotRead};
    case OrderKey::Time: return {KeyCollation::Collated, KeyTimes::Read, KeyTags::NotRead};
    case OrderKey::Tags: return {KeyCollation::Collated, KeyTimes::NotRead, KeyTags::Read};
  }
  std::abort();  // not an OrderKey
}

Outcome<std::optional<Collator>> OpenRunCollator(OrderKey key) {
  if (NeedsOf(key).collation == KeyCollation::None) return std::optional<Collator>();
  const std::string locale =
      CollationLocale(std::getenv("LC_ALL"), std::getenv("LC_COLLATE"), std::getenv("LANG"));
  Expected<Collator, std::string> collator = Collator::Open(locale);
  if (collator.ok()) return std::optional<Collator>(std::move(collator).value());
  return FailBecause(
      RuntimeError::IllegalFunctionCall,
      "the collation of locale '" + locale + "' cannot be opened (" + collator.error() + ")");
}

std::vector<std::size_t> ArrangeItems(const std::vector<OrderItem>& items, const Ordering& ordering,
                                      const Collator* collator) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});

  // Each name as it is compared, computed once.
  std::vector<std::string_view> compared(items.size());
  for (std::size_t k = 0; k < items.size(); ++k)
    compared[k] = WithoutPrefix(items[k].name, ordering.ignored_prefixes);
  // Keys compared as unsigned bytes (std::string does so).
  std::vector<std::string> keys(items.size());
  const auto by_keys_then_names = [&](std::size_t a, std::size_t b) {
    if (keys[a] != keys[b]) return keys[a] < keys[b];
    if (compared[a] != compared[b]) return compared[a] < compared[b];
    return items[a].name < items[b].name;
  };

  switch (ordering.key) {
    case OrderKey::Dos:
      // As the exchange sort left them, unless names are compared otherwise; ties then
      // keep the exchange sort's order.
      if (ordering.letter_case == LetterCase::IgnoreAscii || !ordering.ignored_prefixes.empty()) {
        for (std::size_t k = 0; k < items.size(); ++k)
          keys[k] = ByteKey(DosBase(compared[k]), ordering.letter_case);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
      }
      break;
    case OrderKey::Name:
      for (std::size_t k = 0; k < items.size(); ++k)
        keys[k] = ByteKey(compared[k], ordering.letter_case);
      std::stable_sort(order.begin(), order.end(), by_keys_then_names);
      break;
    case OrderKey::Natural:
    case OrderKey::Time:
    case OrderKey::Tags: {
      for (std::size_t k = 0; k < items.size(); ++k) {
        OrderItem as_compared{
            std::string(compared[k]), items[k].kind, 0, std::nullopt, Group::Rest, 0};
        keys[k] = NaturalKey(*collator, as_compared);
      }
      const auto before = [&](std::size_t a, std::size_t b) {
        if (ordering.key == OrderKey::Time && items[a].modified != items[b].modified) {
          return items[a].modified < items[b].modified;
        }
        if (ordering.key == OrderKey::Tags && items[a].track != items[b].track) {
          // A numbered file comes before one without a number.
          if (!items[a].track || !items[b].track) return items[a].track.has_value();
          return *items[a].track < *items[b].track;
        }
        return by_keys_then_names(a, b);
      };
      std::stable_sort(order.begin(), order.end(), before);
      break;
    }
    case OrderKey::Random: {
      // The names in byte order first, so that the shuffle depends on the names and the
      // seed alone, never on the order the directory lists them.
      // The list file a mounted run's listing makes is none of the user's names: it
      // goes last and the shuffle leaves it out, so that a seed gives the user's names
      // the same order whether the engine listed through one or read the volume itself.
      const auto listing = [&](std::size_t k) { return items[k].name == kListFileName; };
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (listing(a) != listing(b)) return listing(b);
        return items[a].name < items[b].name;
      });
      const std::size_t shuffled_count = static_cast<std::size_t>(
          std::count_if(order.begin(), order.end(), [&](std::size_t k) { return !listing(k); }));
      const std::vector<std::size_t> shuffle = Shuffle(shuffled_count, ordering.seed);
      std::vector<std::size_t> shuffled(order);
      for (std::size_t k = 0; k < shuffled_count; ++k) shuffled[k] = order[shuffle[k]];
      order = std::move(shuffled);
      break;
    }
  }
  if (ordering.direction == Direction::Reverse) std::reverse(order.begin(), order.end());

  // The playlist's files first, in its order; the files --last names after all others.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (items[a].group != items[b].group) return items[a].group < items[b].group;
    return items[a].group == Group::Listed && items[a].listed_at < items[b].listed_at;
  });

  const auto is_folder = [&](std::size_t k) { return items[k].kind == ItemKind::Folder; };
  switch (ordering.folders) {
    case FolderPlace::First: std::stable_partition(order.begin(), order.end(), is_folder); break;
    case FolderPlace::Last:
      std::stable_partition(order.begin(), order.end(),
                            [&](std::size_t k) { return !is_folder(k); });
      break;
    case FolderPlace::Stay:
    case FolderPlace::Mixed: break;
  }
  // What operating systems leave goes after everything, folders too: a player told to
  // play the first file must not find a metadata file there.
  if (ordering.junk == JunkPlace::Last) {
    std::stable_partition(order.begin(), order.end(),
                          [&](std::size_t k) { return !IsJunk(items[k].name, items[k].kind); });
  }
  return order;
}

}  // namespace kovalin
