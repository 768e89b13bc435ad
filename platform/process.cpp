// The environment, child programs started with posix_spawn, the program's own folder, and
// the Ctrl-Break state.
#include "platform/process.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>

#include <cerrno>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "platform/dos_time.h"
#include "platform/files.h"
#include "platform/run_signals.h"

extern char** environ;

namespace kovalin::dos {
namespace {

// The environment as the user gave it: without what the layer added for itself.
std::vector<char*> UserEnvironment() {
  std::vector<char*> out;
  const std::string_view added = AddedTimeZoneString();
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (added.empty() || std::string_view(*entry) != added) out.push_back(*entry);
  }
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::optional<std::string> FindEnvironmentString(std::string_view prefix) {
  const std::vector<char*> environment = UserEnvironment();
  for (char* const* entry = environment.data(); *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.substr(0, prefix.size()) == prefix) return std::string(text.substr(prefix.size()));
  }
  return std::nullopt;
}

std::string ExecutableDirectory() {
  std::array<char, 4096> buffer{};
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // An empty answer, never ".": a relative stand-in would resolve against the
  // directory being ordered, where any file could pose as the interpreter.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  const std::string path(buffer.data(), static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

// The signals that stand for Ctrl-C and Ctrl-Break at a terminal.
constexpr std::array<int, 2> kBreakSignals{SIGINT, SIGQUIT};

// What the user had before the outermost BreakCheckingOff took over: a child must
// get the user's state, not the program's. A signal the user had ignored (a job
// started in the background by a non-interactive shell) stays ignored in the child.
int g_break_off_depth = 0;
std::array<bool, kBreakSignals.size()> g_user_ignores{};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

DosError FromSpawnErrno(int error) {
  switch (error) {
    case EAGAIN:
    case ENOMEM: return DosError::InsufficientMemory;
    case ENOENT: return DosError::FileNotFound;
    case EACCES:
    case ENOEXEC: return DosError::AccessDenied;
    default: return DosError::InvalidFunction;
  }
}

}  // namespace

HostRefusal Execute(const std::string& program, const std::vector<std::string>& arguments) {
  SpawnAttributes attributes;
  if (!attributes.ok()) return {DosError::InsufficientMemory, std::strerror(ENOMEM)};

  sigset_t defaults;
  sigemptyset(&defaults);
  for (std::size_t i = 0; i < kBreakSignals.size(); ++i) {
    if (g_break_off_depth == 0 || !g_user_ignores[i]) sigaddset(&defaults, kBreakSignals[i]);
  }
  sigaddset(&defaults, SIGPIPE);
  AddChildDefaults(defaults);
  // While a run lives, Ctrl-C is the run's to answer (run_signals.h): the child gets it
  // blocked, on top of the mask it would inherit.
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  AddChildBlocked(mask);
  for (const int signal : {SIGINT, SIGQUIT}) {
    if (sigismember(&mask, signal) == 1) sigdelset(&defaults, signal);
  }
  if (::posix_spawnattr_setsigdefault(attributes.get(), &defaults) != 0 ||
      ::posix_spawnattr_setsigmask(attributes.get(), &mask) != 0 ||
      ::posix_spawnattr_setflags(attributes.get(),
                                 POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) != 0) {
    return {DosError::InvalidFunction, std::strerror(EINVAL)};
  }

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // Our own buffered output must reach the terminal before the child's, and our
  // buffered writes the disk; the child may change the directories we hold.
  std::fflush(stdout);
  std::fflush(stderr);
  PrepareForChildProgram();

  std::vector<char*> environment = UserEnvironment();
  pid_t child = 0;
  const int error = ::posix_spawn(&child, program.c_str(), nullptr, attributes.get(), argv.data(),
                                  environment.data());
  if (error != 0) return {FromSpawnErrno(error), std::strerror(error)};

  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  // A child ended by a stop signal (sent to the whole process group, say): the run is
  // stopped, and says so, instead of blaming what the child left undone.
  if (WIFSIGNALED(status)) NoteChildStopped(WTERMSIG(status));
  return {};
}

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

namespace {

[[noreturn]] void EndWhereNothingCaught() {
  // Nothing here allocates: memory may be what ran out.
  bool memory = true;
  if (const std::exception_ptr active = std::current_exception()) {
    try {
      std::rethrow_exception(active);
    } catch (const std::bad_alloc&) {
    } catch (...) {
      memory = false;
    }
  }
  static constexpr std::string_view kMemory =
      "kovalin: memory ran out and the run could not go on; every file is in the folder or "
      "in zk_temp: run kovalin again with more memory, and it brings home what it held\n";
  static constexpr std::string_view kOther =
      "kovalin: the run could not go on (an error nothing could catch); every file is in the "
      "folder or in zk_temp: run kovalin again, and it brings home what it held\n";
  const std::string_view line = memory ? kMemory : kOther;
  const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  ::_exit(memory ? 7 : 5);
}

// A run that cannot go on because memory ran out where nothing could catch it (the
// runtime could not even make the exception that tells it, as early as a library's
// static objects: TagLib's, before the program's own code runs) ends with one line on
// standard error and exit 7 ("Out of memory"); any other such end with one line and
// exit 5. The program's preinit array runs before any library is initialised.
void InstallLastResort() { std::set_terminate(EndWhereNothingCaught); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const kLastResort)() = InstallLastResort;

}  // namespace

long RaiseOpenFileLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur < limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  constexpr rlim_t kEnough = 1 << 20;
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kEnough
             ? static_cast<long>(kEnough)
             : static_cast<long>(limit.rlim_cur);
}

struct BreakCheckingOff::Saved {
  std::array<struct sigaction, kBreakSignals.size()> previous{};
};

BreakCheckingOff::BreakCheckingOff() : saved_(std::make_unique<Saved>()) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (std::size_t i = 0; i < kBreakSignals.size(); ++i) {
    ::sigaction(kBreakSignals[i], &ignore, &saved_->previous[i]);
    if (g_break_off_depth == 0) g_user_ignores[i] = saved_->previous[i].sa_handler == SIG_IGN;
  }
  ++g_break_off_depth;
}

BreakCheckingOff::~BreakCheckingOff() {
  for (std::size_t i = 0; i < kBreakSignals.size(); ++i) {
    ::sigaction(kBreakSignals[i], &saved_->previous[i], nullptr);
  }
  --g_break_off_depth;
}

}  // namespace kovalin::dos
