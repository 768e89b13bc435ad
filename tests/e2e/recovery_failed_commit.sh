# labels: e2e
# The recovery deletes one copy of a file only after the copy it keeps is on the disk.
# With every fsync failing, neither a held duplicate (its twin at home cannot be
# committed) nor a cut-off twin (the longer held file cannot be committed) is deleted;
# the run names what stays, exits 1, and a clean run then brings every file home whole.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/faults.sh"
need_cmd strace cmp

W="$SCRATCH/w"
mkdir -p "$W/zk_temp"
head -c 5000 /dev/urandom >"$SCRATCH/full"
head -c 3000 /dev/urandom >"$SCRATCH/dup"
cp -p "$SCRATCH/full" "$W/zk_temp/CUT.BIN"          # complete, held
head -c 2048 "$SCRATCH/full" >"$W/CUT.BIN"          # its twin, cut off on the way back
cp -p "$SCRATCH/dup" "$W/DUP.BIN"                   # back home...
cp -p "$SCRATCH/dup" "$W/zk_temp/DUP.BIN"           # ...and its held copy not yet deleted
touch -r "$W/DUP.BIN" "$W/zk_temp/DUP.BIN"

rc=0
(cd "$W" && with_fault fsync,fdatasync EIO -- \
  "$KOVALIN" --force </dev/null >/dev/null 2>"$SCRATCH/first.err") || rc=$?
[ "$rc" -eq 1 ] || fail "failing commits: exit $rc, not 1: $(cat "$SCRATCH/first.err")"
cmp -s "$SCRATCH/full" "$W/zk_temp/CUT.BIN" || fail "the complete held CUT.BIN is gone or changed"
cmp -s <(head -c 2048 "$SCRATCH/full") "$W/CUT.BIN" || fail "the cut-off CUT.BIN at home was deleted or changed"
cmp -s "$SCRATCH/dup" "$W/zk_temp/DUP.BIN" || fail "the held DUP.BIN was dropped before its twin was committed"
cmp -s "$SCRATCH/dup" "$W/DUP.BIN" || fail "DUP.BIN at home changed"
grep -qF 'zk_temp\CUT.BIN stays in the holding directory' "$SCRATCH/first.err" ||
  fail "stderr does not name CUT.BIN: $(cat "$SCRATCH/first.err")"
grep -qF 'zk_temp\DUP.BIN stays in the holding directory' "$SCRATCH/first.err" ||
  fail "stderr does not name DUP.BIN: $(cat "$SCRATCH/first.err")"
echo "ok: nothing is deleted while its keeper cannot be committed"

rc=0
(cd "$W" && "$KOVALIN" --force </dev/null >/dev/null 2>"$SCRATCH/second.err") || rc=$?
forced_rc_ok "$rc" "$W" || fail "the clean run exited $rc: $(cat "$SCRATCH/second.err")"
cmp -s "$SCRATCH/full" "$W/CUT.BIN" || fail "CUT.BIN did not come home whole"
cmp -s "$SCRATCH/dup" "$W/DUP.BIN" || fail "DUP.BIN is not home"
[ ! -e "$W/zk_temp" ] && [ ! -e "$W/kovalin.map" ] || fail "zk_temp or kovalin.map left: $(ls -A "$W")"
[ "$(ls -A "$W" | wc -l)" = 2 ] || fail "extra files: $(ls -A "$W")"
echo PASS
