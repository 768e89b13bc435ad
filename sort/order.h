#pragma once
// The orders of kovalin's own options: the key, its direction and the place of folders.
// Pure: the names, kinds and dates come in, the order of the entries goes out.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/file_table.h"
#include "sort/collation.h"

namespace kovalin {

enum class OrderKey : unsigned char {
  Dos,      // the original's: base name as unsigned bytes, by its exchange sort
  Name,     // the whole name as unsigned bytes
  Natural,  // the collation a person expects; ties by the whole name's bytes
  Time      // modification time, oldest first; ties by Natural
};
// What a key reads beyond the names: every question a run asks about a key is answered
// by NeedsOf, one row per key.
enum class KeyCollation : unsigned char { None, Collated };    // needs the run's collator
enum class KeyTimes : unsigned char { NotRead, Read };         // reads modification times
struct KeyNeeds {
  KeyCollation collation = KeyCollation::None;
  KeyTimes times = KeyTimes::NotRead;
};
KeyNeeds NeedsOf(OrderKey key);

enum class Direction : unsigned char { Forward, Reverse };
enum class FolderPlace : unsigned char {
  Stay,   // folders are not in the table; they keep their entries
  First,  // folders before the files, each group in the chosen order
  Last,   // folders after the files
  Mixed   // folders among the files, in the one order
};

struct Ordering {
  OrderKey key = OrderKey::Dos;
  Direction direction = Direction::Forward;
  FolderPlace folders = FolderPlace::Stay;
};

// One entry as the order sees it: its name as the directory holds it, its kind and its
// modification time (nanoseconds since the epoch; only Time reads it).
struct OrderItem {
  std::string name;
  ItemKind kind = ItemKind::File;
  std::int64_t modified = 0;
};

// The natural key of a name: a file's name is split at its last dot (a leading dot does
// not split), so that "a.mp3" comes before "a b.mp3" and "a-b.mp3", as file managers
// show them; each part is collated, the stem first. A folder's name is one part.
std::string NaturalKey(const Collator& collator, const OrderItem& item);

// The collator a key needs (NeedsOf): none for a key that collates nothing, otherwise
// the collation of the locale that LC_ALL, LC_COLLATE and LANG name (CollationLocale).
// False, with `error` naming the locale and ICU's reason, when it cannot be opened.
bool OpenRunCollator(OrderKey key, std::optional<Collator>& collator, std::string& error);

// The positions of `items` in the order a run moves them. For OrderKey::Dos the items
// are taken as the exchange sort left them; the other keys sort stably, each key
// computed once per name. `collator` is needed where NeedsOf(key) says so.
std::vector<std::size_t> ArrangeItems(const std::vector<OrderItem>& items, const Ordering& ordering,
                                      const Collator* collator);

}  // namespace kovalin
