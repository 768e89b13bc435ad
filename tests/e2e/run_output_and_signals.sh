# labels: e2e
# The display's faults never stop a run part-way, and the signals a run gets from its
# surroundings leave the directory right:
# - `kovalin | head -c1`: the reader goes away after one byte; the run finishes, the
#   directory is ordered, exit 6 and one line on stderr;
# - standard output or standard error on a full device: the same;
# - SIGHUP (the terminal closed) in the middle of a run: it finishes, exit 0;
# - SIGTERM in the middle of a run: it stops after the file in hand, exit 1, every file
#   complete in the directory or in zk_temp; the next run brings them home.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/faults.sh"
need_cmd strace

make_files() {
  rm -rf "$1" && mkdir "$1"
  local i
  for i in $(seq 10 49); do head -c $((i * 1000)) /dev/urandom >"$1/N$i.DAT"; done
  # Big enough that a signal sent once the first pass has begun finds it running.
  head -c 30000000 /dev/urandom >"$1/A_BIG.DAT"
}
make_files "$SCRATCH/pristine"
manifest() { (cd "$1" && md5sum * | sort); }
want="$(manifest "$SCRATCH/pristine")"
ordered() { [ ! -e "$1/zk_temp" ] && [ ! -e "$1/kovalin.map" ] && [ "$(manifest "$1")" = "$want" ]; }
dir="$SCRATCH/dir"

# Notes about the scratch folder's own listing order are not faults (and --force runs
# there anyway).
real_lines() { grep -v 'order of its own\|lists the newest files first\|table order' "$1" || true; }

# A lost display ends 6 where the run's order shows, and 3, the order not made, where
# the folder's file system keeps its own.
lost_ok() { [ "$1" = 6 ] || { [ "$1" = 3 ] && [ "$(forced_done "$SCRATCH")" = 3 ]; }; }
for method in "" --move; do
  what="${method:-copy}"
  rm -rf "$dir" && cp -a "$SCRATCH/pristine" "$dir"
  rc=0
  # The run's first write waits a moment, so that the reader is surely gone before the
  # next one however fast the run (a run of these files can end within milliseconds).
  (cd "$dir" && { r=0; with_fault --own write delay_exit=300000 1 -- \
    "$KOVALIN" --force $method 2>"$SCRATCH/err" </dev/null || r=$?; echo "$r" >"$SCRATCH/rc"; }) |
    head -c1 >/dev/null
  rc="$(cat "$SCRATCH/rc")"
  lost_ok "$rc" || fail "$what | head -c1: exit $rc: $(cat "$SCRATCH/err")"
  [ "$(real_lines "$SCRATCH/err")" = "kovalin: write error: the display could not be written in full; the run itself went on to its end" ] \
    || fail "$what | head -c1: stderr: $(cat "$SCRATCH/err")"
  ordered "$dir" || fail "$what | head -c1: the run did not finish"

  for stream in stdout stderr; do
    rm -rf "$dir" && cp -a "$SCRATCH/pristine" "$dir"
    rc=0
    if [ "$stream" = stdout ]; then
      (cd "$dir" && "$KOVALIN" --force $method >/dev/full 2>"$SCRATCH/err" </dev/null) || rc=$?
    else
      (cd "$dir" && "$KOVALIN" --force $method 2>/dev/full >/dev/null </dev/null) || rc=$?
    fi
    lost_ok "$rc" || fail "$what, $stream on /dev/full: exit $rc"
    ordered "$dir" || fail "$what, $stream on /dev/full: the run did not finish"
  done
done
echo "ok: closed and full output streams"

# A signal once the first pass is under way: zk_temp holds a file.
signal_run() {
  local signal="$1"
  rm -rf "$dir" && cp -a "$SCRATCH/pristine" "$dir"
  (cd "$dir" && exec "$KOVALIN" --force >"$SCRATCH/out" 2>"$SCRATCH/err" </dev/null) &
  local pid=$! n=0
  until [ -n "$(ls "$dir/zk_temp" 2>/dev/null)" ]; do
    n=$((n + 1)); [ "$n" -lt 2000 ] || fail "$signal: the run never began its first pass"
    kill -0 "$pid" 2>/dev/null || fail "$signal: the run ended before its first pass"
    sleep 0.005
  done
  kill -"$signal" "$pid"
  rc=0; wait "$pid" || rc=$?
}

signal_run HUP
forced_rc_ok "$rc" "$dir" || fail "SIGHUP: exit $rc: $(cat "$SCRATCH/err")"
ordered "$dir" || fail "SIGHUP: the run did not finish"
echo "ok: SIGHUP, the run finished"

signal_run TERM
[ "$rc" -eq 1 ] || fail "SIGTERM: exit $rc: $(cat "$SCRATCH/err")"
grep -q 'stopped (SIGTERM)' "$SCRATCH/err" || fail "SIGTERM: no note: $(cat "$SCRATCH/err")"
[ "$(cd "$dir" && { ls zk_temp; ls; } | grep -v '^zk_temp$\|^kovalin.map$' | sort)" = \
  "$(ls "$SCRATCH/pristine" | sort)" ] || fail "SIGTERM: a file is missing: $(ls -R "$dir")"
[ "$(cd "$dir" && md5sum $(ls | grep -v '^zk_temp$\|^kovalin.map$') $(cd zk_temp && ls | grep -v '^kovalin.map$' | sed 's|^|zk_temp/|') | sed 's|zk_temp/||' | sort)" = "$want" ] \
  || fail "SIGTERM: a file is not complete"
[ -n "$(ls "$dir/zk_temp" | grep -v '^kovalin.map$')" ] || fail "SIGTERM: the run did not stop early"
rc=0; (cd "$dir" && "$KOVALIN" --force >/dev/null 2>"$SCRATCH/err" </dev/null) || rc=$?
forced_rc_ok "$rc" "$dir" || fail "SIGTERM: the next run exited $rc: $(cat "$SCRATCH/err")"
ordered "$dir" || fail "SIGTERM: the next run did not bring every file home"
echo "ok: SIGTERM, stopped after a file; the next run finished"
