# labels: e2e root
# The copy method deletes only the file it copied. An editor saves a new version of a
# file (writes a temporary file, renames it over the old one) after kovalin copied the
# old one and before it deleted it: strace holds the run there for a moment. The new
# version is kept under its name, the copy of the old one is dropped, the run names the
# file and ends with 3, and the next run orders the directory. On btrfs.
# Then an interrupted run's set-aside file (copied, renamed aside, not yet deleted) is
# dropped by the next run for its identical copy (never before that copy is on the
# disk), and a different one is kept, named.
# Last, the delete of a set-aside file fails: it comes back under its name, whole; and
# where the rename aside fails, the source goes by name once its copy is on the disk.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
. "$TESTS_LIB/faults.sh"
need_cmd strace
with_btrfs_loop vol

fresh() {
  rm -rf "$vol/d" && mkdir "$vol/d"
  local i
  for i in 3 1 4 2; do echo "old $i" >"$vol/d/F$i.TXT"; done
}

# Runs kovalin in the directory with the first of the given calls failing with EIO.
run_failing() {
  rc=0
  (cd "$vol/d" && with_fault --exec "$1" EIO 1 -- "$KOVALIN") </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
}

# Every file is whole under its own name.
all_whole() {
  local i
  for i in 1 2 3 4; do
    [ "$(cat "$vol/d/F$i.TXT" 2>/dev/null)" = "old $i" ] ||
      fail "$1: F$i.TXT is not whole under its name; exit $rc: $(cat "$SCRATCH/err"); $(ls -R "$vol/d")"
  done
}

fresh
# The first rename or unlink after F1.TXT's copy waits a second.
rc=0
(cd "$vol/d" && with_fault --exec renameat2,unlinkat delay_enter=1500000 1 -- "$KOVALIN") \
  </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" &
run=$!
sleep 0.7
echo "new 1" >"$vol/d/.F1.TXT.swp" && mv "$vol/d/.F1.TXT.swp" "$vol/d/F1.TXT"
wait "$run" || rc=$?
[ "$(cat "$vol/d/F1.TXT" 2>/dev/null)" = "new 1" ] ||
  fail "the new version of F1.TXT is lost: it holds '$(cat "$vol/d/F1.TXT" 2>/dev/null)'; exit $rc: $(cat "$SCRATCH/err")"
[ "$rc" -eq 3 ] || fail "exit $rc, expected 3: $(cat "$SCRATCH/err")"
grep -q 'F1.TXT keeps its place' "$SCRATCH/err" || fail "F1.TXT is not named: $(cat "$SCRATCH/err")"
for i in 2 3 4; do [ "$(cat "$vol/d/F$i.TXT")" = "old $i" ] || fail "F$i.TXT changed"; done
[ ! -e "$vol/d/zk_temp" ] || fail "zk_temp is left: $(ls -R "$vol/d/zk_temp")"
rc=0; (cd "$vol/d" && "$KOVALIN") </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
[ "$rc" -eq 0 ] || fail "the next run: exit $rc: $(cat "$SCRATCH/err")"
[ "$(ls "$vol/d" | tr '\n' ' ')" = "F1.TXT F2.TXT F3.TXT F4.TXT " ] || fail "not ordered: $(ls "$vol/d")"

# What a run killed between the rename aside and the delete leaves: F1.TXT copied into
# zk_temp and set aside; F2.TXT set aside while a different F2.TXT is here.
fresh
mkdir -p "$vol/d/zk_temp/zk_temp"
cp -p "$vol/d/F1.TXT" "$vol/d/zk_temp/F1.TXT" && mv "$vol/d/F1.TXT" "$vol/d/zk_temp/zk_temp/F1.TXT"
echo "other 2" >"$vol/d/zk_temp/zk_temp/F2.TXT"
rc=0; (cd "$vol/d" && "$KOVALIN") </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
[ "$(cat "$vol/d/F1.TXT" 2>/dev/null)" = "old 1" ] || fail "interrupted: F1.TXT is not home: $(cat "$SCRATCH/err")"
[ ! -e "$vol/d/zk_temp/zk_temp/F1.TXT" ] || fail "interrupted: the set-aside F1.TXT stays beside its copy"
[ "$(cat "$vol/d/zk_temp/zk_temp/F2.TXT" 2>/dev/null)" = "other 2" ] || fail "interrupted: the different F2.TXT is lost"
[ "$(cat "$vol/d/F2.TXT")" = "old 2" ] || fail "interrupted: F2.TXT here changed"
grep -q 'zk_temp.zk_temp.F2.TXT stays where an interrupted run set it aside' "$SCRATCH/err" ||
  fail "interrupted: the kept file is not named: $(cat "$SCRATCH/err")"
[ "$rc" -ne 0 ] || fail "interrupted: exit 0 with a file left in zk_temp"

# The same interrupted F1.TXT, where the commit of its identical copy fails: the
# set-aside file is not dropped before its copy is on the disk.
fresh
mkdir -p "$vol/d/zk_temp/zk_temp"
cp -p "$vol/d/F1.TXT" "$vol/d/zk_temp/F1.TXT" && mv "$vol/d/F1.TXT" "$vol/d/zk_temp/zk_temp/F1.TXT"
run_failing fsync,fdatasync
[ "$(cat "$vol/d/zk_temp/zk_temp/F1.TXT" 2>/dev/null)" = "old 1" ] ||
  fail "failed commit of the twin: the set-aside F1.TXT was dropped; exit $rc: $(cat "$SCRATCH/err"); $(ls -R "$vol/d")"
grep -q 'zk_temp.zk_temp.F1.TXT stays where an interrupted run set it aside' "$SCRATCH/err" ||
  fail "failed commit of the twin: the kept file is not named: $(cat "$SCRATCH/err")"
[ "$rc" -ne 0 ] || fail "failed commit of the twin: exit 0 with a file left in zk_temp"

# The first delete of the run, F1.TXT's set-aside source after its copy, fails.
fresh
run_failing unlinkat
all_whole "failed delete"
[ ! -e "$vol/d/zk_temp/zk_temp/F1.TXT" ] || fail "failed delete: F1.TXT stays set aside"
[ "$rc" -ne 0 ] || fail "failed delete: exit 0: $(cat "$SCRATCH/err")"
grep -q 'F1.TXT keeps its place' "$SCRATCH/err" || fail "failed delete: F1.TXT is not named: $(cat "$SCRATCH/err")"

# The first rename of the run, F1.TXT's rename aside after its copy, fails.
fresh
run_failing renameat2
all_whole "failed rename aside"
[ "$rc" -eq 0 ] || fail "failed rename aside: exit $rc: $(cat "$SCRATCH/err")"
[ "$(ls "$vol/d" | tr '\n' ' ')" = "F1.TXT F2.TXT F3.TXT F4.TXT " ] || fail "failed rename aside: $(ls -A "$vol/d")"
echo PASS
