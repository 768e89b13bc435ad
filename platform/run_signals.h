#pragma once
// The signals a run answers in its own way, for as long as a RunSignals lives:
// - SIGPIPE: ignored. A reader that went away (`kovalin | head -c1`) makes writes fail,
//   which the driver reports at the end; it never stops the run part-way.
// - SIGHUP (the terminal closed): ignored. The run goes on to its end, as it would
//   with nobody watching, and leaves the directory ordered.
// - SIGTERM: asks the run to stop. The run finishes the file in hand (a copy and its
//   commit, or a rename and its commit), commits the volume and ends; the files it
//   holds stay in zk_temp, and the next run brings them home.
// Child programs get the user's own handling of all three.
#include <csignal>

namespace kovalin::dos {

class RunSignals {
 public:
  RunSignals();
  ~RunSignals();
  RunSignals(const RunSignals&) = delete;
  RunSignals& operator=(const RunSignals&) = delete;

 private:
  struct sigaction previous_[3]{};
};

// True once SIGTERM came while a RunSignals lived.
bool StopRequested();

// Adds to `defaults` the signals a child program must get back in their default state
// (those the user had not ignored before the run took them over).
void AddChildDefaults(sigset_t& defaults);

}  // namespace kovalin::dos
