# labels: e2e uml
# A stop ends a --recursive walk after the file in hand. On FAT32 under the kernel's
# vfat driver (User-Mode Linux), SIGTERM reaches `kovalin --move --recursive` while it
# orders the top folder (strace holds it at a rename): the run stops there with one
# line that says so, and no folder below gets a list file or a zk_temp; the exit code
# is 1 and every file is complete. The next walk orders the whole tree (exit 0). Its
# last line says which folders were finished, where it stopped and what is held.
# On a second stick: a stop right after zk_temp is made in the top folder, before any
# file moved, leaves neither zk_temp nor the list file there and ends 130 ("nothing was
# changed"); a stop as the fourth folder's zk_temp is made, after three were ordered, ends 1,
# not 130, and names the three folders finished and the one it stopped in, where no
# list file or zk_temp stays.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml
need_cmd strace fsck.fat md5sum mmd mcopy

export MTOOLS_SKIP_CHECK=1
IMG="$SCRATCH/fat.img"
make_fat_image "$IMG" 32 40
mmd -i "$IMG" ::/top ::/top/one ::/top/two ::/top/three ::/top/two/deeper
for d in top top/one top/two top/three top/two/deeper; do
  for n in zulu.mp3 alpha.mp3 mike.mp3 echo.mp3; do head -c 4000 /dev/urandom >"$SCRATCH/$n"; done
  mcopy -i "$IMG" "$SCRATCH/zulu.mp3" "$SCRATCH/alpha.mp3" "$SCRATCH/mike.mp3" "$SCRATCH/echo.mp3" "::/$d/"
done

cat >"$SCRATCH/guest.sh" <<'GUEST'
set -u
. "$TESTS_LIB/faults.sh"
cd "$MNT/top"
(find . -type f | sort | xargs md5sum) >"$1.before"
with_fault --exec renameat2 delay_enter=2000000 2 -- \
  "$KOVALIN_BIN_DIR/kovalin" --move --recursive </dev/null >/dev/null 2>"$1.err" &
tracer=$!
sleep 1
kill -TERM "$(ps --ppid "$tracer" -o pid= | head -1)"
rc=0; wait "$tracer" || rc=$?
echo "first=$rc"
for d in one two three two/deeper; do
  [ -e "$d/kovalin.map" ] && echo "touched=$d/kovalin.map"
  [ -e "$d/zk_temp" ] && echo "touched=$d/zk_temp"
done
(find . -type f ! -name kovalin.map | sort | xargs md5sum | sed 's|zk_temp/||' | sort -k2) >"$1.held"
rc=0; "$KOVALIN_BIN_DIR/kovalin" --move --recursive </dev/null >/dev/null 2>"$1.next" || rc=$?
echo "next=$rc"
(find . -type f | sort | xargs md5sum) >"$1.after"
GUEST
out="$(uml_run "$IMG" vfat "" "$SCRATCH/guest.sh" "$SCRATCH/r")" || fail "guest run failed: $out"
grep -qx 'first=1' <<<"$out" || fail "the stopped walk: $out: $(cat "$SCRATCH/r.err")"
! grep -q '^touched=' <<<"$out" || fail "folders were touched after the stop: $(grep '^touched=' <<<"$out" | tr '\n' ' ')"
grep -qx "kovalin: the walk was stopped (SIGTERM): no folder was finished; it stopped in .* with files held in its zk_temp, and the folders after it were not entered: run kovalin again to bring the held files home and finish" \
  "$SCRATCH/r.err" || fail "the walk's stop is not told: $(cat "$SCRATCH/r.err")"
[ "$(sort -k2 "$SCRATCH/r.before" | awk '{print $1}' | sort)" = "$(awk '{print $1}' "$SCRATCH/r.held" | sort)" ] ||
  fail "a file has no complete copy after the stop"
grep -qx 'next=0' <<<"$out" || fail "the next walk: $out: $(cat "$SCRATCH/r.next")"
cmp -s "$SCRATCH/r.before" "$SCRATCH/r.after" || fail "files changed: $(diff "$SCRATCH/r.before" "$SCRATCH/r.after")"
for d in top top/one top/two top/three top/two/deeper; do
  [ "$(fat_order "$IMG" "$d" | grep -v '/$' | tr '\n' ' ')" = "alpha.mp3 echo.mp3 mike.mp3 zulu.mp3 " ] ||
    fail "$d is not in order: $(fat_order "$IMG" "$d" | tr '\n' ' ')"
done
fsck.fat -n "$IMG" >"$SCRATCH/fsck.txt" 2>&1 || fail "fsck.fat: $(cat "$SCRATCH/fsck.txt")"

IMG2="$SCRATCH/fat2.img"
make_fat_image "$IMG2" 32 40
mmd -i "$IMG2" ::/top ::/top/one ::/top/two ::/top/three ::/top/two/deeper
for d in top top/one top/two top/three top/two/deeper; do
  mcopy -i "$IMG2" "$SCRATCH/zulu.mp3" "$SCRATCH/alpha.mp3" "$SCRATCH/mike.mp3" "$SCRATCH/echo.mp3" "::/$d/"
done
cat >"$SCRATCH/guest2.sh" <<'GUEST'
set -u
. "$TESTS_LIB/faults.sh"
out="$1"
cd "$MNT/top"
# stop_at CALLS N NAME: SIGTERM while the run's Nth of CALLS waits.
stop_at() {
  with_fault --exec --own "$1" delay_enter=2000000 "$2" -- \
    "$KOVALIN_BIN_DIR/kovalin" --move --recursive </dev/null >/dev/null 2>"$out.$3.err" &
  local tracer=$!
  sleep 1
  kill -TERM "$(ps --ppid "$tracer" -o pid= | head -1)"
  rc=0; wait "$tracer" || rc=$?
  echo "$3=$rc"
  find . -name kovalin.map -o -name zk_temp | sed "s|^|$3.left=|"
}
stop_at mkdir,mkdirat 1 holding
ls -U | tr '\n' ' ' | sed 's/^/holding.order=/'; echo
# Each folder's zk_temp is the run's one mkdir there: the fourth is made after three
# folders were ordered.
stop_at mkdir,mkdirat 4 fourth
GUEST
out="$(uml_run "$IMG2" vfat "" "$SCRATCH/guest2.sh" "$SCRATCH/s")"
for c in holding fourth; do mv "$SCRATCH/s.$c.err" "$SCRATCH/s.$c.err" 2>/dev/null || true; done || fail "guest run failed: $out"
grep -qx 'holding=130' <<<"$out" || fail "stopped with zk_temp empty: $out: $(cat "$SCRATCH/s.holding.err")"
! grep -q '^holding.left=' <<<"$out" || fail "stopped with zk_temp empty: left $(grep '^holding.left=' <<<"$out")"
grep -qx 'holding.order=one two three zulu.mp3 alpha.mp3 mike.mp3 echo.mp3 ' <<<"$out" ||
  fail "stopped with zk_temp empty: the folder changed: $(grep order= <<<"$out")"
grep -q "the walk was stopped (SIGTERM): no folder was finished; it stopped in .* before it moved anything there, .* (nothing was changed)$" \
  "$SCRATCH/s.holding.err" || fail "stopped with zk_temp empty: $(cat "$SCRATCH/s.holding.err")"
grep -qx 'fourth=1' <<<"$out" || fail "stopped in the fourth folder: $out: $(cat "$SCRATCH/s.fourth.err")"
! grep -q '^fourth.left=' <<<"$out" || fail "stopped in the fourth folder: left $(grep '^fourth.left=' <<<"$out")"
grep -q "the walk was stopped (SIGTERM): 3 folders were finished (.*); it stopped in .* before it moved anything there, and the folders after it were not entered: run kovalin again to finish$" \
  "$SCRATCH/s.fourth.err" || fail "stopped in the fourth folder: $(cat "$SCRATCH/s.fourth.err")"
! grep -q 'nothing was changed' "$SCRATCH/s.fourth.err" || fail "stopped in the fourth folder: $(cat "$SCRATCH/s.fourth.err")"
fsck.fat -n "$IMG2" >"$SCRATCH/fsck.txt" 2>&1 || fail "fsck.fat: $(cat "$SCRATCH/fsck.txt")"
echo PASS
