# labels: e2e tty
# Around a command on a real terminal (tmux, 80 x 25): printing goes on where the
# child left the cursor, after a new line when that is the last row; Ctrl-C stops
# the child and not the program; the key prompt's wait takes one key, unechoed,
# after throwing away keys typed before it.
source "$(dirname "$0")/../lib/common.sh"
source "$TESTS_LIB/tmux.sh"

PROBE="$KOVALIN_BIN_DIR/console_probe"
[ -x "$PROBE" ] || fail "console_probe is not built"

use_shell_comspec

# pane NAME SHELL-LINE: a pane script of one line; its path in $SCRATCH/NAME.sh.
pane() { printf '%s\n' "$2" >"$SCRATCH/$1.sh"; }
probe_line() { printf '%q ' "$PROBE" --report "$SCRATCH/$1.report"; shift; printf '%q ' "$@"; }

expect_screen() {
  local name="$1"
  { cat; for ((i = 0; i < 25; i++)); do echo; done; } | sed -n 1,25p >"$SCRATCH/$name.expected"
  diff -u "$SCRATCH/$name.expected" "$SCRATCH/$name.screen" >&2 || fail "$name: the screen differs"
}

# The child ends on the last row: the console moves to a new line first, so the
# child's last line stays and "after" goes into the text window.
pane last_row "$(probe_line last_row print 'before\n' run 'seq -f c%g 1 30' print 'after\n')"
tmux_run "$SCRATCH/last_row.sh" >"$SCRATCH/last_row.screen"
{ seq -f 'c%g' 9 30; echo after; } | expect_screen last_row

# The child ends mid-row: printing goes on right there.
pane mid_row "$(probe_line mid_row print 'before\n' run 'printf abc' print 'def\n')"
tmux_run "$SCRATCH/mid_row.sh" >"$SCRATCH/mid_row.screen"
printf 'before\nabcdef\n' | expect_screen mid_row

# Ctrl-C while a command runs ends the command; the program, which has break checking
# off, goes on.
pane break "$(probe_line break breakoff run 'echo child running; sleep 20; echo not interrupted' print 'went on\n')"
tmux_start "$SCRATCH/break.sh"
tmux_wait_for "child running"
tmux_keys C-c
tmux_wait_end 15
tmux_capture >"$SCRATCH/break.screen"
grep -q 'went on' "$SCRATCH/break.screen" || { cat "$SCRATCH/break.screen" >&2; fail "break: the program did not go on"; }
! grep -q 'not interrupted' "$SCRATCH/break.screen" || fail "break: the child ignored Ctrl-C"
grep -qx 'run ok' "$SCRATCH/break.report" || fail "break: $(cat "$SCRATCH/break.report")"
[ "$(tmux_status)" = 0 ] || fail "break: the program ended with status $(tmux_status)"

# The key wait: a line typed before the wait does not count as the key; the Up key
# (three bytes) is read as one key, not echoed, and none of its bytes is left over
# for the shell.
pane key "echo ready; sleep 1; $(probe_line key print 'wait\n' key print 'done\n'); read -r -t 1 rest; echo \"rest=[\$rest]\""
tmux_start "$SCRATCH/key.sh"
tmux_wait_for ready
tmux_keys a Enter
tmux_wait_for wait
tmux_wait_reading
[ ! -s "$SCRATCH/key.report" ] || fail "key: a key typed before the wait was taken"
tmux_keys Up
tmux_wait_end 10
tmux_capture >"$SCRATCH/key.screen"
grep -qx 'key' "$SCRATCH/key.report" || fail "key: no key was read"
grep -qx 'done' "$SCRATCH/key.screen" || { cat "$SCRATCH/key.screen" >&2; fail "key: the probe did not go on"; }
grep -qx 'rest=\[\]' "$SCRATCH/key.screen" || { cat "$SCRATCH/key.screen" >&2; fail "key: bytes of the key were left over"; }
! grep -q '\^\[' "$SCRATCH/key.screen" || { cat "$SCRATCH/key.screen" >&2; fail "key: the key was echoed"; }

echo PASS
