# labels: e2e root
# A commit that fails is never silence. Under strace, one commit of a run fails with
# EIO (the volume's commit of the renames under --move; a copy's commit; the directory
# after the copy method's delete; the date set on a copy): the run names the cause (and
# the file) on stderr and ends non-zero; it moves nothing after it; every file keeps a
# complete copy, and the next run finishes the order. On btrfs, and on tmpfs for the
# commit after a delete.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
. "$TESTS_LIB/faults.sh"
need_cmd strace
with_btrfs_loop vol

fresh() {
  rm -rf "$vol/d" && mkdir "$vol/d"
  local i
  for i in 3 1 4 2; do echo "file $i" >"$vol/d/F$i.TXT"; done
}
all_whole() {
  local i f
  for i in 1 2 3 4; do
    f="$vol/d/F$i.TXT"; [ -f "$f" ] || f="$vol/d/zk_temp/F$i.TXT"
    [ "$(cat "$f" 2>/dev/null)" = "file $i" ] || fail "$1: F$i.TXT has no complete copy"
  done
}
# run_faulty CASE EXPECTED_EXIT PATTERN CALL WHEN KOVALIN_ARGS...: CALL fails with EIO the WHENth time.
run_faulty() {
  local what="$1" want="$2" pattern="$3" call="$4" when="$5" rc=0
  shift 5
  fresh
  (cd "$vol/d" && with_fault "$call" EIO "$when" -- "$KOVALIN" "$@") \
    </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
  [ "$rc" -eq "$want" ] || fail "$what: exit $rc, expected $want: $(cat "$SCRATCH/err")"
  grep -q "$pattern" "$SCRATCH/err" || fail "$what: the file and cause are not named: $(cat "$SCRATCH/err")"
  all_whole "$what"
  rc=0; (cd "$vol/d" && "$KOVALIN" "$@") </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
  forced_rc_ok "$rc" "$vol/d" || fail "$what: the next run: exit $rc: $(cat "$SCRATCH/err")"
  all_whole "$what, the next run"
  [ ! -e "$vol/d/zk_temp" ] || fail "$what: zk_temp is left after the next run"
  [ "$(ls "$vol/d" | tr '\n' ' ')" = "F1.TXT F2.TXT F3.TXT F4.TXT " ] || fail "$what: not in order: $(ls "$vol/d")"
}

# --move: btrfs's journal orders the renames, so the volume's commit before the last
# lines is theirs (the first commits the list file and zk_temp): it fails.
run_faulty "--move, the renames' commit" 57 'the changes could not be written to the disk' \
  syncfs 2 --move
# The copy method: the first copy's commit before its source's delete fails: that copy
# fails, the file keeps its place.
run_faulty "copy, the commit of a copy" 3 'F1.TXT keeps its place: it could not be moved' \
  fsync 1
# The copy method: the first copy's date cannot be set: that copy fails, the file keeps its place.
run_faulty "copy, the date of a copy" 3 'F1.TXT keeps its place: it could not be moved' \
  utimensat 1
# The copy method: the directory's commit after the first source was deleted fails. On
# btrfs the journal makes that commit with the volume's at the end; a volume that
# commits each change (tmpfs here) makes it at once.
with_tmpfs vol
run_faulty "copy, the directory's commit after a delete" 1 \
  'F1.TXT was moved, but the change could not be written to the disk' fsync 3 --force
echo PASS
