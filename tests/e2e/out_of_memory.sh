# labels: e2e root
# Memory runs out (ulimit -v) at every size from where the program first loads to where
# a run goes through, on btrfs on a loop device, with both methods. Every run that does
# not finish says so and ends with a code that is not 0; none is killed ("terminate
# called without an active exception", SIGABRT, exit 134), not even where a library's
# own start runs out. Nothing is lost: every file is in the folder or in zk_temp with its
# bytes, and where a run left zk_temp or its list file, the next run with the memory it
# needs brings every file home, in order, leaving nothing behind.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
need_loop
with_btrfs_loop vol 128

mkdir "$SCRATCH/pristine"
for n in $(seq 1 25 | shuf --random-source=<(yes)); do
  head -c $((n * 997)) /dev/urandom >"$SCRATCH/pristine/T$(printf %02d "$n").MP3"
done
sums() { (cd "$1" && find . -type f ! -name kovalin.map -exec md5sum {} + | sed 's#  \./\(zk_temp/\)\?#  #' | LC_ALL=C sort -u); }
sums "$SCRATCH/pristine" >"$SCRATCH/sums"

# limited KB METHOD: a run of METHOD under ulimit -v KB on a fresh copy; sets rc.
limited() {
  rm -rf "$vol/d" && cp -a "$SCRATCH/pristine" "$vol/d"
  rc=0
  (cd "$vol/d" && ulimit -v "$1" && exec "$KOVALIN" $2) </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
}
# The least memory the program loads in (below it the loader itself says so, exit 127).
low=2000 high=64000
while [ $((high - low)) -gt 20 ]; do
  mid=$(((low + high) / 2))
  limited "$mid" ""
  if [ "$rc" = 127 ]; then low=$mid; else high=$mid; fi
done

tried=0 stopped=0
for method in "" --move; do
  for limit in $(seq "$low" 30 $((low + 1200))) 40000; do
    limited "$limit" "$method"
    what="${method:-copy} at ulimit -v $limit"
    tried=$((tried + 1))
    [ "$rc" -lt 128 ] || fail "$what: killed (exit $rc): $(cat "$SCRATCH/out" "$SCRATCH/err")"
    ! grep -q 'terminate called' "$SCRATCH/err" || fail "$what: $(cat "$SCRATCH/err")"
    if [ "$rc" != 0 ]; then
      stopped=$((stopped + 1))
      [ -s "$SCRATCH/err" ] || [ -s "$SCRATCH/out" ] || fail "$what: exit $rc, and nothing said"
    fi
    # A complete copy of each, at home or held (a copy cut short may stand beside it).
    [ -z "$(sums "$vol/d" | LC_ALL=C comm -13 - "$SCRATCH/sums")" ] || fail "$what: a file is lost or changed: $(ls -AR "$vol/d")"
    [ -e "$vol/d/zk_temp" ] || [ -e "$vol/d/kovalin.map" ] || [ "$limit" = 40000 ] || continue
    rc=0; (cd "$vol/d" && "$KOVALIN" $method) </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
    [ "$rc" = 0 ] || fail "$what: the next run: exit $rc: $(cat "$SCRATCH/err")"
    [ "$(sums "$vol/d")" = "$(cat "$SCRATCH/sums")" ] && [ ! -e "$vol/d/zk_temp" ] && [ ! -e "$vol/d/kovalin.map" ] ||
      fail "$what: after the next run: $(ls -AR "$vol/d")"
    [ "$(ls -U "$vol/d" | tr '\n' ' ')" = "$(ls "$SCRATCH/pristine" | tr '\n' ' ')" ] ||
      fail "$what: not in order after the next run: $(ls -U "$vol/d" | tr '\n' ' ')"
  done
done
[ "$stopped" -gt 0 ] && [ "$stopped" -lt "$tried" ] || fail "$stopped of $tried runs stopped: the sizes do not span the edge"
echo "PASS (from $low KB: $stopped of $tried runs ran out of memory)"
