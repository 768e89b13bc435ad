// The run's signal handlers: a stop asked for is recorded and answered between steps,
// and the signals the user ignored stay ignored.
#include "platform/run_signals.h"

#include <array>

namespace kovalin::dos {
namespace {

constexpr std::array<int, 5> kRunSignals{SIGPIPE, SIGHUP, SIGTERM, SIGINT, SIGQUIT};
// Handed to children as the user had them; Ctrl-C and Ctrl-\ are the run's.
constexpr std::size_t kUserSignals = 3;

volatile std::sig_atomic_t g_stop_signal = 0;
int g_depth = 0;
std::array<bool, kRunSignals.size()> g_user_ignores{};

extern "C" void OnStopSignal(int signal) { g_stop_signal = signal; }

}  // namespace

RunSignals::RunSignals(BreakAnswer breaks) {
  for (std::size_t i = 0; i < kRunSignals.size(); ++i) {
    const int signal = kRunSignals[i];
    const bool stops = signal == SIGTERM || (signal == SIGINT && breaks == BreakAnswer::Stops);
    struct sigaction wanted {};
    sigemptyset(&wanted.sa_mask);
    wanted.sa_handler = stops ? OnStopSignal : SIG_IGN;
    // Restarted calls: a stop request is looked at between files, never mid-call.
    wanted.sa_flags = SA_RESTART;
    ::sigaction(signal, &wanted, &previous_[i]);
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

bool StopRequested() { return g_stop_signal != 0; }

int StopSignal() { return g_stop_signal; }

void NoteChildStopped(int signal) {
  if (g_depth > 0 && (signal == SIGINT || signal == SIGTERM) && g_stop_signal == 0)
    g_stop_signal = signal;
}

void AddChildDefaults(sigset_t& defaults) {
  // Outside a run the child inherits the user's own state as it stands.
  if (g_depth == 0) return;
  for (std::size_t i = 0; i < kUserSignals; ++i) {
    if (!g_user_ignores[i]) sigaddset(&defaults, kRunSignals[i]);
  }
}

void AddChildBlocked(sigset_t& blocked) {
  if (g_depth == 0) return;
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGQUIT);
}

}  // namespace kovalin::dos
