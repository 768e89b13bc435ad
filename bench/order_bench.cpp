// Times the natural order alone: ArrangeItems with --order=natural on N names (10,000
// unless given) in random order, from a fixed seed, collation keys included. Names are
// album-like: a word, a track number of 1 to 4 digits, mixed case, some accents.
// Prints "N RUNS MEDIAN_NS MIN_NS MAX_NS".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "sort/collation.h"
#include "sort/order.h"

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 21;
  if (n < 0 || runs < 1) return 2;
  const char* words[] = {"track", "Track",       "\xC3\x84rger", "apple",
                         "Zebra", "caf\xC3\xA9", "Disc-2",       "a b"};
  std::mt19937_64 rng(20240611);
  std::vector<kovalin::OrderItem> items;
  for (int i = 0; i < n; ++i) {
    const std::string name = std::string(words[rng() % 8]) + " " + std::to_string(rng() % 10000) +
                             " " + std::to_string(i) + ".mp3";
    items.push_back({name, kovalin::ItemKind::File, 0});
  }
  const kovalin::Expected<kovalin::Collator, std::string> collator = kovalin::Collator::Open("");
  if (!collator.ok()) {
    std::fprintf(stderr, "order_bench: no root collation: %s\n", collator.error().c_str());
    return 1;
  }
  const kovalin::Ordering ordering{kovalin::OrderKey::Natural};
  std::vector<long long> times;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<std::size_t> order =
        kovalin::ArrangeItems(items, ordering, &collator.value());
    const auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
    if (order.size() != items.size()) return 1;
  }
  std::sort(times.begin(), times.end());
  std::printf("%d %d %lld %lld %lld\n", n, runs, times[times.size() / 2], times.front(),
              times.back());
  return 0;
}
