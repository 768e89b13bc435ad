# A real terminal for black-box tests: a detached tmux server of the test's own, one
# pane of a fixed size, its screen read back as text. Source it after common.sh.
#
#   tmux_start SCRIPT [COLUMNS ROWS]
#       Starts a private tmux server (its own socket, no status line, no user
#       configuration) whose only pane, COLUMNS x ROWS (default 80 x 25), runs
#       `bash SCRIPT`. The server is killed when the test ends, or when the next
#       tmux_start begins another screen. When SCRIPT ends the pane stays as it is
#       (nothing is printed over it), so its screen can be read.
#   tmux_wait_end [SECONDS]
#       Waits until SCRIPT has ended (default 30 s); fails the test on timeout.
#   tmux_status
#       SCRIPT's exit status (after tmux_wait_end).
#   tmux_wait_for TEXT [SECONDS]
#       Waits until TEXT is on the screen (default 30 s); fails the test on timeout.
#   tmux_wait_reading [SECONDS]
#       Waits until a process of the pane is blocked reading one byte from its
#       terminal (read on descriptor 0, seen in /proc/PID/syscall): proof that a key
#       wait has begun, where a pause would only hope so. Fails on timeout (default 30 s).
#   tmux_keys KEY...
#       Types keys into the pane (tmux send-keys names: Enter, C-c, a, ...).
#   tmux_capture
#       Prints the screen, one line per row, every row, blanks at line ends removed.
#   tmux_cursor
#       Prints the pane's cursor as "ROW COLUMN", 1-based.
#   tmux_run SCRIPT [COLUMNS ROWS]
#       tmux_start, tmux_wait_end, then tmux_capture: the screen SCRIPT leaves.
#
# Call tmux_start and tmux_run directly, not inside $( ) or a pipeline: a subshell
# would lose the session and its cleanup (redirect tmux_run's output to a file).
#
# SCRIPT runs with the test's environment; TERM in the pane is tmux's own. Text that a
# program writes to the pane's terminal is what the screen shows; nothing else is
# on it (the pane starts empty, the cursor at row 1, column 1).

need_cmd tmux

TMUX_SOCKET=""
TMUX_DONE=""
TMUX_SESSIONS=0

_tmux() { tmux -S "$TMUX_SOCKET" "$@"; }

tmux_start() {
  local script="$1" columns="${2:-80}" rows="${3:-25}"
  # A new session ends the one before, so that one test can show several screens.
  [ -z "$TMUX_SOCKET" ] || _tmux kill-server 2>/dev/null || true
  unset TMUX
  TMUX_SESSIONS=$((TMUX_SESSIONS + 1))
  TMUX_SOCKET="$SCRATCH/tmux-$TMUX_SESSIONS.socket"
  TMUX_DONE="$SCRATCH/tmux-$TMUX_SESSIONS.done"
  local config="$SCRATCH/tmux.conf" wrapper="$SCRATCH/tmux-$TMUX_SESSIONS.pane.sh"
  # The status line would take a row away from the pane; remain-on-exit would print
  # over the screen, so the pane's script waits instead.
  cat >"$config" <<'EOF'
set -g status off
set -g history-limit 1000
set -g escape-time 0
EOF
  cat >"$wrapper" <<EOF
bash "$script"
echo \$? >"$TMUX_DONE.tmp"
mv "$TMUX_DONE.tmp" "$TMUX_DONE"
# Keep the screen until the test ends (its scratch folder, the socket with it, goes
# away), for at most the tests' time limit: a lost cleanup leaves no server behind.
for ((i = 0; i < 900; i++)); do [ -S "$TMUX_SOCKET" ] || exit 0; sleep 1; done
EOF
  add_cleanup "tmux -S '$TMUX_SOCKET' kill-server 2>/dev/null"
  _tmux -f "$config" new-session -d -s main -x "$columns" -y "$rows" bash "$wrapper" \
    || fail "tmux could not start"
}

tmux_wait_end() {
  local seconds="${1:-30}" i
  for ((i = 0; i < seconds * 20; i++)); do
    [ -f "$TMUX_DONE" ] && return 0
    sleep 0.05
  done
  echo "--- screen at timeout:" >&2
  tmux_capture >&2 || true
  fail "the pane's script did not end within $seconds s"
}

tmux_status() { cat "$TMUX_DONE"; }

tmux_wait_for() {
  local text="$1" seconds="${2:-30}" i
  for ((i = 0; i < seconds * 20; i++)); do
    tmux_capture | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  echo "--- screen at timeout:" >&2
  tmux_capture >&2 || true
  fail "\"$text\" did not appear on the screen within $seconds s"
}

# The pane's processes: its shell and everything below it.
_tmux_pane_processes() {
  local queue next pid
  queue="$(_tmux display-message -p -t main '#{pane_pid}')"
  while [ -n "$queue" ]; do
    next=""
    for pid in $queue; do
      echo "$pid"
      next="$next $(pgrep -P "$pid" | tr '\n' ' ')"
    done
    queue="$(echo $next)"
  done
}

tmux_wait_reading() {
  local seconds="${1:-30}" i pid call
  for ((i = 0; i < seconds * 20; i++)); do
    for pid in $(_tmux_pane_processes); do
      read -r call < "/proc/$pid/syscall" 2>/dev/null || continue
      # "0 0x0 ADDRESS 0x1 ...": read(0, buffer, 1).
      case "$call" in "0 0x0 "*" 0x1 "*) return 0 ;; esac
    done
    sleep 0.05
  done
  echo "--- screen at timeout:" >&2
  tmux_capture >&2 || true
  fail "no process of the pane began to wait for a key within $seconds s"
}

tmux_keys() { _tmux send-keys -t main "$@"; }

tmux_capture() {
  local rows i
  rows="$(_tmux display-message -p -t main '#{pane_height}')"
  # capture-pane may leave out empty rows at the bottom; pad so that row N is line N.
  { _tmux capture-pane -p -t main; for ((i = 0; i < rows; i++)); do echo; done; } |
    sed -n "1,${rows}p" | sed 's/ *$//'
}

tmux_cursor() {
  local y x
  read -r y x < <(_tmux display-message -p -t main '#{cursor_y} #{cursor_x}')
  echo "$((y + 1)) $((x + 1))"
}

tmux_run() {
  tmux_start "$@"
  tmux_wait_end
  tmux_capture
}
