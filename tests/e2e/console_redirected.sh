# labels: e2e tty
# With standard output redirected, the console writes every character to it, a
# newline as CR LF, no escape sequence at all, and never moves a cursor: positions
# are accepted and ignored. Child output stays in order with the console's own, and
# nothing reaches the terminal even when one is at hand.
source "$(dirname "$0")/../lib/common.sh"
source "$TESTS_LIB/tmux.sh"

PROBE="$KOVALIN_BIN_DIR/console_probe"
[ -x "$PROBE" ] || fail "console_probe is not built"

use_shell_comspec

ARGS=(print 'before\n' run 'echo child' print 'Sorting files:\n'
  counter 1 2 counter 2 2 locate 0 1 locate 99 99 print 'tab\there\r\n' print 'end')
printf 'before\r\nchild\nSorting files:\r\n 1 / 2 \r\n 2 / 2 \r\ntab\there\r\r\nend' >"$SCRATCH/expected"
printf 'locate 0 1 ok\nlocate 99 99 ok\nrun ok\n' | sort >"$SCRATCH/expected.report"

check() {
  local name="$1"
  cmp "$SCRATCH/expected" "$SCRATCH/$name.out" || {
    od -c "$SCRATCH/$name.out" >&2
    fail "$name: the output differs"
  }
  ! grep -q $'\x1b' "$SCRATCH/$name.out" || fail "$name: an escape byte in the output"
  sort "$SCRATCH/$name.report" | diff -u "$SCRATCH/expected.report" - >&2 || fail "$name: wrong answers"
}

# Into a file, with no terminal anywhere.
"$PROBE" --report "$SCRATCH/file.report" "${ARGS[@]}" >"$SCRATCH/file.out" </dev/null
check file

# Into a file while standard input and the controlling terminal are a real one: the
# screen stays empty (no cursor request was sent, nothing echoed).
printf '%q ' "$PROBE" --report "$SCRATCH/tty.report" "${ARGS[@]}" >"$SCRATCH/tty.sh"
printf '>%q\n' "$SCRATCH/tty.out" >>"$SCRATCH/tty.sh"
tmux_run "$SCRATCH/tty.sh" >"$SCRATCH/tty.screen"
check tty
[ -z "$(tr -d '\n' <"$SCRATCH/tty.screen")" ] || { cat "$SCRATCH/tty.screen" >&2; fail "tty: text on the screen"; }

echo PASS
