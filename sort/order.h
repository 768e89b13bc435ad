#pragma once
// The orders of kovalin's own options: the key, its direction and the place of folders.
// Pure: the names, kinds, dates and tags come in, the order of the entries goes out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/file_table.h"
#include "sort/collation.h"

namespace kovalin {

enum class OrderKey : unsigned char {
  Dos,      // the original's: base name as unsigned bytes, by its exchange sort
  Name,     // the whole name as unsigned bytes
  Natural,  // the collation a person expects; ties by the whole name's bytes
  Time,     // modification time, oldest first; ties by Natural
  Tags,     // disc, then track number from the files' tags; untagged after, by Natural
  Random    // a shuffle made again from the same seed and the same names
};
// What a key reads beyond the names: every question a run asks about a key is answered
// by NeedsOf, one row per key.
enum class KeyCollation : unsigned char { None, Collated };  // needs the run's collator
enum class KeyTimes : unsigned char { NotRead, Read };       // reads modification times
enum class KeyTags : unsigned char { NotRead, Read };        // reads the files' tags
struct KeyNeeds {
  KeyCollation collation = KeyCollation::None;
  KeyTimes times = KeyTimes::NotRead;
  KeyTags tags = KeyTags::NotRead;
};
KeyNeeds NeedsOf(OrderKey key);

enum class Direction : unsigned char { Forward, Reverse };
enum class FolderPlace : unsigned char {
  Stay,   // folders are not in the table; they keep their entries
  First,  // folders before the files, each group in the chosen order
  Last,   // folders after the files
  Mixed   // folders among the files, in the one order
};
// --ignore-case: the byte orders compare ASCII letters as upper case, as DOS names were.
enum class LetterCase : unsigned char { Exact, IgnoreAscii };
// Where the entries operating systems leave (sort/junk.h) go: after every other entry,
// in the chosen order among themselves, or among the rest as any name.
enum class JunkPlace : unsigned char { Last, Keep };

struct Ordering {
  OrderKey key = OrderKey::Dos;
  Direction direction = Direction::Forward;
  FolderPlace folders = FolderPlace::Stay;
  LetterCase letter_case = LetterCase::Exact;
  std::vector<std::string> ignored_prefixes = {};  // skipped when names are compared
  std::uint64_t seed = 0;                          // for Random
  JunkPlace junk = JunkPlace::Last;
};

// Where an entry stands before any key is compared: the files a playlist names first,
// in its order; the files --last names after all others.
enum class Group : unsigned char { Listed, Rest, Last };

// A file's place on its album from its tags; no disc number counts as disc 1.
struct TrackPosition {
  std::uint32_t disc = 1;
  std::uint32_t track = 0;
  friend auto operator<=>(const TrackPosition&, const TrackPosition&) = default;
};

// One entry as the order sees it: its name as the directory holds it, its kind and its
// modification time (nanoseconds since the epoch; only Time reads it), its track
// position (only Tags reads it), its group and, when Listed, its place in the playlist.
struct OrderItem {
  std::string name;
  ItemKind kind = ItemKind::File;
  std::int64_t modified = 0;
  std::optional<TrackPosition> track = std::nullopt;
  Group group = Group::Rest;
  std::size_t listed_at = 0;
};

// The natural key of a name: a file's name is split at its last dot (a leading dot does
// not split), so that "a.mp3" comes before "a b.mp3" and "a-b.mp3", as file managers
// show them; each part is collated, the stem first. A folder's name is one part.
std::string NaturalKey(const Collator& collator, const OrderItem& item);

// The name as it is compared: the longest of `prefixes` it starts with (letters without
// case, EqualLetters) is skipped, unless nothing would be left.
std::string_view WithoutPrefix(std::string_view name, const std::vector<std::string>& prefixes);

// The number a track or disc tag holds: "3", "03", "3/12", " 3 / 12 " are 3. Empty for
// text that is not such a number, for 0 (which taggers write for "none") and for a
// number beyond 32 bits.
std::optional<std::uint32_t> TagNumber(std::string_view text);

// A uniform shuffle of 0..count-1 that depends on the seed alone: the same on every
// machine (the standard's mt19937_64 and an unbiased draw of its own).
std::vector<std::size_t> Shuffle(std::size_t count, std::uint64_t seed);

// The collator a key needs (NeedsOf): none for a key that collates nothing, otherwise
// the collation of the locale that LC_ALL, LC_COLLATE and LANG name (CollationLocale).
// Fails, its cause naming the locale and ICU's reason, when it cannot be opened.
Outcome<std::optional<Collator>> OpenRunCollator(OrderKey key);

// The positions of `items` in the order a run moves them. For OrderKey::Dos the items
// are taken as the exchange sort left them (a prefix to skip or --ignore-case sorts them
// again, stably); the other keys sort stably, each key computed once per name.
// `collator` is needed where NeedsOf(key) says so.
std::vector<std::size_t> ArrangeItems(const std::vector<OrderItem>& items, const Ordering& ordering,
                                      const Collator* collator);

}  // namespace kovalin
