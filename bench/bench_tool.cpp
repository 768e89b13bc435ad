// Helpers of the benchmark script.
//
//   bench_tool gen DIR WORKLOAD DIVISOR SEED
//       Creates the workload's files in DIR, in a shuffled order, from the seed:
//       small  999 files of 4 KiB (with the list file, the 1000 names the table holds);
//       large  200 files, 1 GiB in all (divided by DIVISOR);
//       mixed  300 files from 0 bytes to 20 MiB, log-uniform, with 0, 2047, 2048,
//              2049 bytes and 20 MiB among them (sizes divided by DIVISOR).
//       Prints "COUNT BYTES SUM": what check must find afterwards.
//   bench_tool check DIR
//       Prints "COUNT BYTES SUM ORDER LEFT": the regular files of DIR, their total
//       size and a checksum of names and contents (independent of order); ORDER is
//       "sorted" when the file system lists them in name order, else "unsorted"; LEFT
//       is the number of other entries (a left-over zk_temp or kovalin.map).
//   bench_tool exec REPORT CMD [ARGS...]
//       Runs CMD and writes "WALL_NS MAXRSS_KIB STATUS" to the file REPORT. MAXRSS is
//       the largest resident set among CMD and the children it waited for.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_tool: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

struct Recipe {
  std::string name;
  std::uint64_t size;
  std::uint64_t content_seed;
};

constexpr std::uint64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

// FNV-1a, for names.
struct Fnv {
  std::uint64_t h = 1469598103934665603ULL;
  void Add(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ULL;
  }
};

// The checksum of one file, from its name and its content hash; the script adds these
// up, so the sum over a directory does not depend on the order of its files.
std::uint64_t FileSum(std::string_view name, std::uint64_t content) {
  Fnv f;
  f.Add(name.data(), name.size());
  return f.h ^ (content * 0x9E3779B97F4A7C15ULL);
}

// Contents are hashed 8 bytes at a time for speed; a trailing partial word counts too.
struct ContentHash {
  std::uint64_t h = 0x84222325CBF29CE4ULL;
  std::uint64_t carry = 0;
  unsigned carried = 0;
  void Add(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      carry |= static_cast<std::uint64_t>(p[i]) << (8 * carried);
      if (++carried == 8) {
        h = (h ^ carry) * 0x100000001B3ULL;
        h ^= h >> 29;
        carry = 0;
        carried = 0;
      }
    }
  }
  std::uint64_t Done() const { return (h ^ carry ^ carried) * 0x100000001B3ULL; }
};

std::vector<Recipe> Workload(std::string_view kind, std::uint64_t divisor, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto letters = [&rng](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('a' + rng() % 26);
    return s;
  };
  std::vector<std::uint64_t> sizes;
  if (kind == "small") {
    // The table holds 1000 names and the list file takes one of them.
    sizes.assign(999, 4 * KiB);
  } else if (kind == "large") {
    const std::uint64_t total = GiB / divisor;
    for (std::uint64_t i = 0; i < 200; ++i) sizes.push_back(total / 200 + (i < total % 200));
  } else if (kind == "mixed") {
    const std::uint64_t top = 20 * MiB;
    sizes = {0, 2047, 2048, 2049, top};
    std::uniform_real_distribution<double> u(0.0, std::log(static_cast<double>(top)));
    while (sizes.size() < 300) sizes.push_back(static_cast<std::uint64_t>(std::exp(u(rng))));
    for (std::uint64_t& s : sizes) s = (s == 2047 || s == 2048 || s == 2049) ? s : s / divisor;
  } else {
    errno = EINVAL;
    Die("unknown workload " + std::string(kind));
  }
  std::vector<Recipe> recipes;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // A random base name makes the name order unrelated to the creation order; the
    // number keeps names unique. Every 50th file has no extension.
    std::string name = letters(8) + "_" + std::to_string(i);
    if (i % 50 != 7) name += ".dat";
    recipes.push_back({name, sizes[i], seed * 1000003 + i});
  }
  for (std::size_t i = recipes.size(); i > 1; --i) std::swap(recipes[i - 1], recipes[rng() % i]);
  return recipes;
}

void Fill(std::vector<unsigned char>& buf, std::uint64_t& x) {
  for (std::size_t i = 0; i + 8 <= buf.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(&buf[i], &x, 8);
  }
}

int Gen(const char* dir_path, std::string_view kind, std::uint64_t divisor, std::uint64_t seed) {
  const int dir = open(dir_path, O_RDONLY | O_DIRECTORY);
  if (dir < 0) Die(dir_path);
  std::vector<unsigned char> buf(1 * MiB);
  std::uint64_t count = 0, bytes = 0, sum = 0;
  for (const Recipe& s : Workload(kind, divisor, seed)) {
    const int fd = openat(dir, s.name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) Die("create " + s.name);
    std::uint64_t x = s.content_seed | 1;
    ContentHash content;
    for (std::uint64_t left = s.size; left > 0;) {
      Fill(buf, x);
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
      if (write(fd, buf.data(), n) != static_cast<ssize_t>(n)) Die("write " + s.name);
      content.Add(buf.data(), n);
      left -= n;
    }
    if (close(fd) != 0) Die("close " + s.name);
    ++count;
    bytes += s.size;
    sum += FileSum(s.name, content.Done());
  }
  std::printf("%llu %llu %016llx\n", static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(sum));
  return 0;
}

std::string_view BaseName(std::string_view name) { return name.substr(0, name.find('.')); }

int Check(const char* dir_path) {
  DIR* dir = opendir(dir_path);
  if (dir == nullptr) Die(dir_path);
  const int dfd = dirfd(dir);
  std::vector<unsigned char> buf(1 * MiB);
  std::uint64_t count = 0, bytes = 0, sum = 0, left = 0;
  std::vector<std::string> order;
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) Die(e->d_name);
    if (!S_ISREG(st.st_mode) || name == "kovalin.map") {
      ++left;
      continue;
    }
    const int fd = openat(dfd, e->d_name, O_RDONLY);
    if (fd < 0) Die(e->d_name);
    ContentHash content;
    for (;;) {
      const ssize_t n = read(fd, buf.data(), buf.size());
      if (n < 0) Die(e->d_name);
      if (n == 0) break;
      content.Add(buf.data(), static_cast<std::size_t>(n));
    }
    close(fd);
    ++count;
    bytes += static_cast<std::uint64_t>(st.st_size);
    sum += FileSum(name, content.Done());
    order.emplace_back(name);
  }
  closedir(dir);
  const bool sorted = std::is_sorted(
      order.begin(), order.end(),
      [](const std::string& a, const std::string& b) { return BaseName(a) < BaseName(b); });
  std::printf("%llu %llu %016llx %s %llu\n", static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(sum),
              sorted ? "sorted" : "unsorted", static_cast<unsigned long long>(left));
  return 0;
}

int Exec(const char* report, char** argv) {
  timespec t0{}, t1{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  const pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    execvp(argv[0], argv);
    std::fprintf(stderr, "bench_tool: exec %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) < 0) Die("wait4");
  clock_gettime(CLOCK_MONOTONIC, &t1);
  const long long ns = (t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE* f = std::fopen(report, "w");
  if (f == nullptr) Die(report);
  std::fprintf(f, "%lld %ld %d\n", ns, ru.ru_maxrss, code);
  std::fclose(f);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> a(argv + 1, argv + argc);
  if (a.size() == 5 && a[0] == "gen") {
    const std::uint64_t divisor = std::max<std::uint64_t>(1, std::strtoull(argv[4], nullptr, 10));
    return Gen(argv[2], a[2], divisor, std::strtoull(argv[5], nullptr, 10));
  }
  if (a.size() == 2 && a[0] == "check") return Check(argv[2]);
  if (a.size() >= 3 && a[0] == "exec") return Exec(argv[2], argv + 3);
  std::fprintf(stderr,
               "usage: bench_tool gen DIR small|large|mixed DIVISOR SEED\n"
               "       bench_tool check DIR\n"
               "       bench_tool exec REPORT CMD [ARGS...]\n");
  return 2;
}
