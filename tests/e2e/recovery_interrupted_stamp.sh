# A run killed after a copy's last write but before the copy got its date and time leaves
# two byte-identical files, one of them dated at the moment of the copy. The next run
# keeps the one with the file's own date, in either pass.
source "$(dirname "$0")/../lib/common.sh"
need_cmd strace

# utimensat calls of a run on a.txt, b.txt: #1-#3 set the held copies' times in the
# first pass (a.txt, b.txt, kovalin.map), #4-#6 the copies' back in the second.
for when in 1 2 4 5; do
  dir="$SCRATCH/run$when"
  mkdir -p "$dir"
  (cd "$dir"
   echo hello >a.txt; echo world >b.txt
   touch -d @1000000000 a.txt b.txt
   rc=0
   strace -f -o /dev/null -e trace=utimensat -e inject=utimensat:signal=KILL:when=$when \
     "$KOVALIN" </dev/null >/dev/null 2>&1 || rc=$?
   [ "$rc" -ne 0 ] || fail "kill at utimensat #$when did not stop the run"
   "$KOVALIN" </dev/null >"$SCRATCH/out$when" 2>&1 || fail "second run after kill #$when: $(cat "$SCRATCH/out$when")"
   for f in a.txt b.txt; do
     [ -f "$f" ] || fail "kill #$when: $f is lost"
     t=$(stat -c %Y "$f")
     [ "$t" -eq 1000000000 ] || fail "kill #$when: $f carries $t, not its own date 1000000000"
   done
   [ "$(cat a.txt)" = hello ] && [ "$(cat b.txt)" = world ] || fail "kill #$when: contents changed"
   [ ! -e zk_temp ] && [ ! -e kovalin.map ] || fail "kill #$when: zk_temp or kovalin.map left")
done
echo PASS
