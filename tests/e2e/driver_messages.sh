# labels: e2e
# Command-line errors and output errors in the system's own words, byte for byte: a
# directory that cannot be entered (exit 2), standard output that cannot be written
# (a full device, a pipe whose reader is gone: exit 6), a command interpreter that
# cannot be started (the failure report, then the program and the reason). A run whose
# display goes to a closed pipe still finishes, and says at the end that its display was
# lost (exit 6). Refusals before anything moves: under kovalin's own options each names
# the directory it refused.
. "$(dirname "$0")/../lib/common.sh"
need_cmd python3

expect() {  # WHAT RC EXPECTED_STDERR COMMAND...
  local what="$1" want_rc="$2" want="$3" rc=0
  shift 3
  "$@" 2>"$SCRATCH/err" || rc=$?
  [ "$rc" = "$want_rc" ] || fail "$what: exit $rc, not $want_rc: $(cat "$SCRATCH/err")"
  printf '%s\n' "$want" | cmp - "$SCRATCH/err" || fail "$what: stderr is $(cat -A "$SCRATCH/err")"
  echo "ok: $what"
}

# The command with its stdout the write end of a pipe whose read end is closed, as
# when `head` has gone; SIGPIPE as a shell leaves it (default).
closed_pipe() {
  python3 - "$@" <<'PY'
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
sys.exit(subprocess.run(sys.argv[1:], stdout=w).returncode)
PY
}

mkdir "$SCRATCH/d"
for k in 3 2 1; do echo "$k" >"$SCRATCH/d/f$k"; done
touch "$SCRATCH/plain"

expect "missing directory" 2 "kovalin: cannot enter directory '$SCRATCH/nothere': No such file or directory" \
  "$KOVALIN" "$SCRATCH/nothere"
expect "not a directory" 2 "kovalin: cannot enter directory '$SCRATCH/plain': Not a directory" \
  "$KOVALIN" --list "$SCRATCH/plain"
if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null; then
  mkdir -m 700 "$SCRATCH/private"
  chmod 711 "$SCRATCH"
  expect "no permission" 2 "kovalin: cannot enter directory '$SCRATCH/private': Permission denied" \
    runuser -u nobody -- "$KOVALIN" "$SCRATCH/private"
fi

# The interpreter: COMSPEC naming a missing program, and no kvcommand beside the
# executable where kovalin looks for it. --force: the scratch folder's file system may keep its own order.
interpreter_missing() {  # WHAT PROGRAM COMMAND...
  local what="$1" program="$2" rc=0
  shift 2
  "$@" </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
  [ "$rc" = 5 ] || fail "$what: exit $rc, not 5"
  grep -qE $'^Illegal function call in module KOVALIN  at address [0-9A-F]{4}:[0-9A-F]{4}\r$' "$SCRATCH/out" ||
    fail "$what: no failure report: $(cat -A "$SCRATCH/out")"
  printf "kovalin: cannot start the command interpreter '%s': No such file or directory\n" "$program" |
    cmp - "$SCRATCH/err" || fail "$what: stderr is $(cat -A "$SCRATCH/err")"
  echo "ok: $what"
}
interpreter_missing "COMSPEC names a missing program" "$SCRATCH/no-such-shell" \
  env COMSPEC="$SCRATCH/no-such-shell" "$KOVALIN" --force "$SCRATCH/d"
# The bundled interpreter's place, as the build lays it out relative to kovalin.
mkdir "$SCRATCH/alone"
cp "$KOVALIN" "$SCRATCH/alone/kovalin"
beside="$(realpath -s --relative-to="$KOVALIN_BIN_DIR" "$KVCOMMAND")"
interpreter_missing "no kvcommand where it belongs" "$SCRATCH/alone/$beside" \
  env -u COMSPEC "$SCRATCH/alone/kovalin" --force "$SCRATCH/d"
[ "$(cd "$SCRATCH/d" && cat f1 f2 f3 | tr '\n' ' ')" = "1 2 3 " ] || fail "the failed runs changed files"

# Refusals before anything moves, byte for byte: the run with no options (--force alone
# keeps it) says what it always said; under an option of kovalin's own the line names the
# directory refused. Each case sets up a fresh directory of two files; nothing in it changes.
# refusal WHAT RC OWN_OPTION SENTENCE SETUP
refusal() {
  local what="$1" rc_want="$2" own="$3" sentence="$4" setup="$5" dir rc before options
  for options in "--force" "--force $own"; do
    dir="$SCRATCH/refused$RANDOM" && mkdir "$dir" && echo b >"$dir/B.TXT" && echo a >"$dir/A.TXT"
    (cd "$dir" && eval "$setup")
    before="$(cd "$dir" && ls -li --time-style=full-iso && md5sum -- *)"
    rc=0; "$KOVALIN" $options "$dir" </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
    [ "$rc" = "$rc_want" ] || fail "$what ($options): exit $rc, not $rc_want: $(cat "$SCRATCH/err")"
    if [ "$options" = --force ]; then
      printf 'kovalin: %s\n' "$sentence" | cmp -s - "$SCRATCH/err" || fail "$what ($options): stderr is $(cat -A "$SCRATCH/err")"
    else
      printf 'kovalin: %s: %s\n' "$dir" "$sentence" | cmp -s - "$SCRATCH/err" || fail "$what ($options): stderr is $(cat -A "$SCRATCH/err")"
    fi
    [ "$(cd "$dir" && ls -li --time-style=full-iso && md5sum -- *)" = "$before" ] || fail "$what ($options): something changed"
    rm -rf "$dir"
  done
  echo "ok: $what"
}
refusal "a kovalin.map of the user's" 58 --move \
  "kovalin.map here is not the list file of an interrupted run of kovalin, and a run would overwrite and delete it: rename it, then run kovalin again; nothing was done" \
  "echo 'my notes' >kovalin.map"
refusal "a zk_temp that is not a directory" 75 --reverse \
  "zk_temp exists and is not a directory; nothing was moved" \
  ": >zk_temp"
refusal "more names than the table holds" 9 --verbose \
  "the directory holds 1000 files, more than the 999 that the run without options orders (its table of 1000 names includes the list file); nothing was moved. --move and kovalin's other options take any number." \
  "rm A.TXT B.TXT; for i in \$(seq 1 1000); do : >f\$i.txt; done"

[ -w /dev/full ] || skip "needs /dev/full"
expect "--list to a full device" 6 "kovalin: write error: No space left on device" \
  sh -c '"$1" --list "$2" >/dev/full' sh "$KOVALIN" "$SCRATCH/d"
expect "--help to a full device" 6 "kovalin: write error: No space left on device" \
  sh -c '"$1" --help >/dev/full' sh "$KOVALIN"
expect "--dry-run into a closed pipe" 6 "kovalin: write error: Broken pipe" \
  closed_pipe "$KOVALIN" --dry-run --force "$SCRATCH/d"

# The run itself: its display is lost, the run is not. --force: the scratch folder's
# file system may keep its own order.
rc=0; closed_pipe "$KOVALIN" --force "$SCRATCH/d" </dev/null 2>"$SCRATCH/err" || rc=$?
# 3, the order not made, tells more than 6 where the folder's file system keeps its own.
[ "$rc" = 6 ] || { [ "$rc" = 3 ] && [ "$(forced_done "$SCRATCH/d")" = 3 ]; } || fail "run into a closed pipe: exit $rc: $(cat "$SCRATCH/err")"
grep -qx 'kovalin: write error: the display could not be written in full; the run itself went on to its end' \
  "$SCRATCH/err" || fail "run into a closed pipe: stderr is $(cat "$SCRATCH/err")"
[ "$(cd "$SCRATCH/d" && cat f1 f2 f3 | tr '\n' ' ')" = "1 2 3 " ] || fail "run into a closed pipe: files changed"
[ ! -e "$SCRATCH/d/zk_temp" ] || fail "run into a closed pipe: zk_temp is left"
echo "ok: a run whose display goes into a closed pipe finishes"
