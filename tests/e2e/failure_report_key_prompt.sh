# labels: e2e tty
# The key prompt after a failure report: on a terminal at both ends it waits for one
# key; with standard input or standard output redirected it does not appear at all.
source "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"
source "$KOVALIN_SOURCE_DIR/tests/lib/tmux.sh"

mkdir "$SCRATCH/dir"
missing="$SCRATCH/no-such-interpreter"

# pane_script NAME REDIRECTIONS: a pane script that runs kovalin in the scratch folder.
# Its stderr (the line that names the interpreter, after the prompt) goes to NAME.err.
pane_script() {
  printf 'cd "%s"\nCOMSPEC="%s" "%s" --force %s 2>"%s"\n' "$SCRATCH/dir" "$missing" "$KOVALIN" "$2" \
    "$SCRATCH/$1.err" >"$SCRATCH/$1.sh"
}

# Both ends a terminal: the report, the prompt, and a wait for a key.
pane_script both ""
tmux_start "$SCRATCH/both.sh"
tmux_wait_for "Hit any key to return to system"
tmux_wait_reading
[ ! -f "$TMUX_DONE" ] || fail "the program ended without waiting for a key"
tmux_capture >"$SCRATCH/screen.txt"
# From the cursor at row 1: CR LF, the report and its CR LF, then CR LF and the prompt.
sed -n 1,4p "$SCRATCH/screen.txt" >"$SCRATCH/top.txt"
grep -qE '^Illegal function call in module KOVALIN  at address [0-9A-F]{4}:[0-9A-F]{4}$' \
  <(sed -n 2p "$SCRATCH/top.txt") && [ -z "$(sed -n 1p "$SCRATCH/top.txt")" ] &&
  [ -z "$(sed -n 3p "$SCRATCH/top.txt")" ] &&
  [ "$(sed -n 4p "$SCRATCH/top.txt")" = "Hit any key to return to system" ] \
  || { cat "$SCRATCH/screen.txt" >&2; fail "the report and the prompt are not where they belong"; }
[ "$(tmux_cursor)" = "4 32" ] || fail "the cursor waits at $(tmux_cursor), not behind the prompt"
tmux_keys x
tmux_wait_end 10
[ "$(tmux_status)" -eq 5 ] || fail "exit code $(tmux_status) after the key, expected 5"
tmux_capture >"$SCRATCH/screen.txt"
! grep -q 'system.*x' "$SCRATCH/screen.txt" || fail "the key was echoed"
[ "$(tmux_cursor)" = "5 1" ] || fail "no new line after the key: cursor at $(tmux_cursor)"
printf "kovalin: cannot start the command interpreter '%s': No such file or directory\n" "$missing" |
  cmp - "$SCRATCH/both.err" || fail "stderr is $(cat -A "$SCRATCH/both.err")"

# Standard output redirected: the report goes to the file, no prompt, no wait.
pane_script out ">'$SCRATCH/out.bin'"
tmux_start "$SCRATCH/out.sh"
tmux_wait_end 10
[ "$(tmux_status)" -eq 5 ] || fail "exit code $(tmux_status) with stdout redirected"
grep -q "Illegal function call" "$SCRATCH/out.bin" || fail "no report in the redirected output"
! grep -q "Hit any key" "$SCRATCH/out.bin" || fail "prompt written with stdout redirected"
tmux_capture >"$SCRATCH/screen.txt"
! grep -q "Hit any key" "$SCRATCH/screen.txt" || fail "prompt shown with stdout redirected"

# Standard input redirected: the report on the screen, no prompt, no wait.
pane_script in "</dev/null"
tmux_start "$SCRATCH/in.sh"
tmux_wait_end 10
[ "$(tmux_status)" -eq 5 ] || fail "exit code $(tmux_status) with stdin redirected"
tmux_capture >"$SCRATCH/screen.txt"
grep -q "Illegal function call in module KOVALIN" "$SCRATCH/screen.txt" || fail "no report on the screen"
! grep -q "Hit any key" "$SCRATCH/screen.txt" || fail "prompt shown with stdin redirected"
echo ok
