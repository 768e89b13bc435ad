#pragma once
// The signals a run answers in its own way, for as long as a RunSignals lives. This is
// the one place that decides them:
// - SIGPIPE: ignored. A reader that went away (`kovalin | head -c1`) makes writes fail,
//   which the driver reports at the end; it never stops the run part-way.
// - SIGHUP (the terminal closed): ignored. The run goes on to its end, as it would
//   with nobody watching, and leaves the directory ordered.
// - SIGTERM: asks the run to stop. The run finishes the file in hand (a copy and its
//   commit, or a rename and its commit), commits the volume and ends; the files it
//   holds stay in zk_temp, and the next run brings them home.
// - SIGINT (Ctrl-C) and SIGQUIT (Ctrl-\): ignored by the run without options, as the
//   DOS utility ignores Ctrl-C and Ctrl-Break; under kovalin's own options Ctrl-C asks
//   the run to stop as SIGTERM does (SIGQUIT stays ignored).
// Child programs get the user's own handling of SIGPIPE, SIGHUP and SIGTERM; Ctrl-C and
// Ctrl-\ are held back from them (blocked), so that a child such as the listing's DIR
// always ends its work and the run alone answers the key.
#include <csignal>

namespace kovalin::dos {

enum class BreakAnswer { Ignored, Stops };

class RunSignals {
 public:
  explicit RunSignals(BreakAnswer breaks = BreakAnswer::Ignored);
  ~RunSignals();
  RunSignals(const RunSignals&) = delete;
  RunSignals& operator=(const RunSignals&) = delete;

 private:
  struct sigaction previous_[5]{};
};

// True once a stop was asked for (SIGTERM, or Ctrl-C where it stops) while a
// RunSignals lived, or a child program was ended by such a signal.
bool StopRequested();
// The signal that asked for the stop, for the run's last line: SIGTERM or SIGINT.
int StopSignal();
// A child program ended by a stop signal: the run stops as if it had been asked to.
void NoteChildStopped(int signal);

// Adds to `defaults` the signals a child program must get back in their default state
// (those the user had not ignored before the run took them over), and to `blocked`
// those it must not get while a run lives.
void AddChildDefaults(sigset_t& defaults);
void AddChildBlocked(sigset_t& blocked);

}  // namespace kovalin::dos
