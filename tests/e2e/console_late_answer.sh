# labels: e2e tty
# A slow terminal: the answers to the console's cursor requests come 500 ms late (the
# slow terminal of tests/lib/slow_terminal.py between tmux and the run, as over a slow
# link). No late answer is echoed into the run's output, and none is left in the
# terminal's input for the shell after the run; the counters stand on the screen.
source "$(dirname "$0")/../lib/common.sh"
source "$TESTS_LIB/tmux.sh"
need_cmd python3 od stty dd

mkdir "$SCRATCH/d"
for k in 3 2 1; do echo "$k" >"$SCRATCH/d/F$k"; done
cat >"$SCRATCH/after.sh" <<'AFTER'
"$KOVALIN" --force
echo "exit $?"
# What the shell would read next: up to 1.5 s for a byte still on its way.
stty -icanon -echo min 0 time 15
left="$(dd bs=256 count=1 2>/dev/null | od -An -c | tr -s ' ')"
stty sane
echo "left:[$left]"
AFTER
cat >"$SCRATCH/run.sh" <<RUN
cd $(printf %q "$SCRATCH/d")
export KOVALIN=$(printf %q "$KOVALIN")
python3 $(printf %q "$TESTS_LIB/slow_terminal.py") 0.5 bash $(printf %q "$SCRATCH/after.sh")
RUN
tmux_run "$SCRATCH/run.sh" 80 25 >"$SCRATCH/screen"
grep -q '^Sorting files: 4 / 4' "$SCRATCH/screen" || fail "no counters on the screen: $(cat "$SCRATCH/screen")"
grep -Eq '^exit [03]$' "$SCRATCH/screen" || fail "the run failed: $(cat "$SCRATCH/screen")"
! grep -Eq '[0-9]+;[0-9]+R' "$SCRATCH/screen" || fail "a late answer was shown: $(cat "$SCRATCH/screen")"
grep -qx 'left:\[ *\]' "$SCRATCH/screen" || fail "a late answer was left for the shell: $(grep '^left' "$SCRATCH/screen")"
echo PASS
