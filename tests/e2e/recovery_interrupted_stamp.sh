# labels: e2e
# A run killed after a copy's last write but before the copy got its date and time leaves
# two byte-identical files, one of them dated at the moment of the copy. The next run
# keeps the one with the file's own date, in either pass.
source "$(dirname "$0")/../lib/common.sh"
source "$TESTS_LIB/faults.sh"
need_cmd strace

# utimensat calls of a run on a.txt, b.txt: #1-#3 set the held copies' times in the
# first pass (a.txt, b.txt, kovalin.map), #4-#6 the copies' back in the second.
# b.txt is dated in the future, as files from a camera with a wrong clock are.
declare -A own=([a.txt]=1000000000 [b.txt]=4000000000)
for when in 1 2 3 4 5 6; do
  dir="$SCRATCH/run$when"
  mkdir -p "$dir"
  (cd "$dir"
   echo hello >a.txt; echo world >b.txt
   touch -d @${own[a.txt]} a.txt; touch -d @${own[b.txt]} b.txt
   rc=0
   ( with_fault --exec utimensat SIGKILL "$when" -- \
     "$KOVALIN" --force </dev/null >/dev/null 2>&1 ) 2>/dev/null || rc=$?
   [ "$rc" -ne 0 ] || fail "kill at utimensat #$when did not stop the run"
   rc=0; "$KOVALIN" --force </dev/null >"$SCRATCH/out$when" 2>&1 || rc=$?
   forced_rc_ok "$rc" . || fail "second run after kill #$when: exit $rc: $(cat "$SCRATCH/out$when")"
   for f in a.txt b.txt; do
     [ -f "$f" ] || fail "kill #$when: $f is lost"
     t=$(stat -c %Y "$f")
     [ "$t" -eq "${own[$f]}" ] || fail "kill #$when: $f carries $t, not its own date ${own[$f]}"
   done
   [ "$(cat a.txt)" = hello ] && [ "$(cat b.txt)" = world ] || fail "kill #$when: contents changed"
   [ ! -e zk_temp ] && [ ! -e kovalin.map ] || fail "kill #$when: zk_temp or kovalin.map left")
done
echo PASS
