// Times the project's listing step alone: ReadFileList (DIR /B /A-D through the command
// interpreter into the list file, then the list file read into the table) in DIR, RUNS
// times. COMSPEC names the interpreter. Writes "COUNT RUNS MEDIAN_NS MIN_NS MAX_NS" to
// REPORT and removes the list file it leaves.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/file_table.h"
#include "listing/listing.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: list_bench DIR RUNS REPORT\n");
    return 2;
  }
  const int runs = std::atoi(argv[2]);
  FILE* report = std::fopen(argv[3], "w");
  if (runs < 1 || report == nullptr || chdir(argv[1]) != 0) return 2;
  kovalin::dos::Console console;
  std::vector<long long> times;
  kovalin::Counter count = 0;
  for (int r = 0; r < runs; ++r) {
    auto table = std::make_unique<kovalin::FileTable>();
    const auto t0 = std::chrono::steady_clock::now();
    const kovalin::Outcome<kovalin::Counter> listed = kovalin::ReadFileList(console, *table);
    const auto t1 = std::chrono::steady_clock::now();
    if (!listed.ok()) {
      std::fprintf(stderr, "list_bench: the listing failed\n");
      return 1;
    }
    count = listed.value();
    times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
  }
  unlink(std::string(kovalin::kListFileName).c_str());
  std::sort(times.begin(), times.end());
  std::fprintf(report, "%d %d %lld %lld %lld\n", kovalin::Slot(count), runs,
               times[times.size() / 2], times.front(), times.back());
  std::fclose(report);
  return 0;
}
