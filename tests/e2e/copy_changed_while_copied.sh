# labels: e2e
# Under the copy method a file that another program saves to while it is copied is
# not deleted: the copy is dropped, the file keeps its place with what was saved, and
# a note says why. Without the check the save would go to a deleted file.
. "$(dirname "$0")/../lib/common.sh"

dir="$SCRATCH/dir"
mkdir "$dir" && cd "$dir"
for n in B C D; do echo "$n" >"$n.TXT"; done
# Large enough that the copy, 2048 bytes at a time, is under way when the save comes.
head -c 60000000 /dev/urandom >A.DAT
cp A.DAT "$SCRATCH/A.before"

"$KOVALIN" --force >"$SCRATCH/out" 2>"$SCRATCH/err" </dev/null &
pid=$!
n=0
until [ -e zk_temp/A.DAT ]; do
  n=$((n + 1)); [ "$n" -lt 4000 ] || fail "the copy of A.DAT never began"
  sleep 0.002
done
# A save: open by name, append, close.
printf 'SAVED' >>A.DAT
rc=0; wait "$pid" || rc=$?
[ "$rc" -eq 3 ] || fail "exit $rc, not 3 (a file kept its place): $(cat "$SCRATCH/err")"
{ cat "$SCRATCH/A.before"; printf 'SAVED'; } | cmp - A.DAT || fail "the save was lost"
grep -q 'A.DAT keeps its place: it changed while it was copied' "$SCRATCH/err" || fail "no note: $(cat "$SCRATCH/err")"
[ ! -e zk_temp ] && [ ! -e kovalin.map ] || fail "zk_temp or kovalin.map is left"
for n in B C D; do [ "$(cat "$n.TXT")" = "$n" ] || fail "$n.TXT changed"; done
echo "ok: a file saved while it was copied keeps the save"
