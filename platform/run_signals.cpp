#include "platform/run_signals.h"

#include <array>

namespace kovalin::dos {
namespace {

constexpr std::array<int, 3> kRunSignals{SIGPIPE, SIGHUP, SIGTERM};

volatile std::sig_atomic_t g_stop_requested = 0;
int g_depth = 0;
std::array<bool, kRunSignals.size()> g_user_ignores{};

extern "C" void OnStopSignal(int /*signal*/) { g_stop_requested = 1; }

}  // namespace

RunSignals::RunSignals() {
  for (std::size_t i = 0; i < kRunSignals.size(); ++i) {
    struct sigaction wanted {};
    sigemptyset(&wanted.sa_mask);
    wanted.sa_handler = kRunSignals[i] == SIGTERM ? OnStopSignal : SIG_IGN;
    // Restarted calls: a stop request is looked at between files, never mid-call.
    wanted.sa_flags = SA_RESTART;
    ::sigaction(kRunSignals[i], &wanted, &previous_[i]);
    if (g_depth == 0) g_user_ignores[i] = previous_[i].sa_handler == SIG_IGN;
  }
  ++g_depth;
}

RunSignals::~RunSignals() {
  for (std::size_t i = 0; i < kRunSignals.size(); ++i) {
    ::sigaction(kRunSignals[i], &previous_[i], nullptr);
  }
  --g_depth;
}

bool StopRequested() { return g_stop_requested != 0; }

void AddChildDefaults(sigset_t& defaults) {
  // Outside a run the child inherits the user's own state as it stands.
  if (g_depth == 0) return;
  for (std::size_t i = 0; i < kRunSignals.size(); ++i) {
    if (!g_user_ignores[i]) sigaddset(&defaults, kRunSignals[i]);
  }
}

}  // namespace kovalin::dos
