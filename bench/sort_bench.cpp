// Times the project's name sort alone: SortFileList on a table of N entries (1000, the
// table's capacity, unless given) with random base names in random order, from a fixed
// seed. Prints "N RUNS MEDIAN_NS MIN_NS MAX_NS PASSES".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/file_table.h"
#include "sort/sort.h"

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : kovalin::kTableCapacity;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 21;
  if (n < 0 || n > kovalin::kTableCapacity || runs < 1) return 2;
  std::mt19937_64 rng(20240611);
  std::vector<std::string> bases;
  for (int i = 0; i < n; ++i) {
    std::string s;
    for (int k = 0; k < 8; ++k) s += static_cast<char>('a' + rng() % 26);
    bases.push_back(s + "_" + std::to_string(i));
  }
  std::vector<long long> times;
  int passes = 0;
  auto table = std::make_unique<kovalin::FileTable>();
  for (int r = 0; r < runs; ++r) {
    for (int i = 0; i < n; ++i) {
      (*table)[i + 1].BaseName = bases[i];
      (*table)[i + 1].Extension = "dat";
    }
    const kovalin::Counter count = static_cast<kovalin::Counter>(n);
    const auto t0 = std::chrono::steady_clock::now();
    passes = kovalin::SortFileList(*table, count);
    const auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
    for (int i = 2; i <= n; ++i) {
      if ((*table)[i - 1].BaseName > (*table)[i].BaseName) {
        std::fprintf(stderr, "sort_bench: table not sorted after the sort\n");
        return 1;
      }
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("%d %d %lld %lld %lld %d\n", n, runs, times[times.size() / 2], times.front(),
              times.back(), passes);
  return 0;
}
