# labels: e2e root
# The list file cut short while DIR writes it (the volume filled after the run's checks,
# a write failed: ENOSPC injected into the interpreter's writes): the run sees that the
# list holds fewer files than the directory and refuses before anything moves (exit 8,
# one line that says so), instead of ordering what the list holds and calling it done.
# The run with no options, --order=name and --move alike, on btrfs: every file keeps
# its inode, size and times (the folder's own times show the list file made and
# deleted); without the fault the same folder is ordered.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
. "$TESTS_LIB/faults.sh"
need_cmd strace
with_btrfs_loop vol
dir="$vol/album"
mkdir "$dir"
for i in $(seq 40 -1 1); do echo "$i" >"$dir/track $i.mp3"; done
state() { (cd "$dir" && find . -mindepth 1 -printf '%p %i %s %T@ %C@\n' | LC_ALL=C sort); }
cat >"$SCRATCH/comspec.sh" <<SH
#!/bin/bash
. "$TESTS_LIB/faults.sh"
with_fault write ENOSPC 1 -- "$KVCOMMAND" "\$@"
SH
chmod +x "$SCRATCH/comspec.sh"

state >"$SCRATCH/before"
for args in "" --order=name --move; do
  rc=0
  (cd "$dir" && COMSPEC="$SCRATCH/comspec.sh" "$KOVALIN" $args) </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
  [ "$rc" = 8 ] || fail "'$args': exit $rc, not 8: $(cat "$SCRATCH/err")"
  grep -q 'the list file holds 40 files fewer than the directory .*; nothing was moved' "$SCRATCH/err" ||
    fail "'$args': the cut list is not named: $(cat "$SCRATCH/err")"
  state | cmp -s "$SCRATCH/before" - || fail "'$args': the folder changed: $(state | diff "$SCRATCH/before" - | head -5)"
done
rc=0; (cd "$dir" && "$KOVALIN" --order=name) </dev/null >/dev/null 2>"$SCRATCH/err" || rc=$?
[ "$rc" = 0 ] || fail "without the fault: exit $rc: $(cat "$SCRATCH/err")"
[ "$(ls -U "$dir" | head -3 | tr '\n' ' ')" = "track 1.mp3 track 10.mp3 track 11.mp3 " ] ||
  fail "without the fault the folder is not ordered: $(ls -U "$dir" | head -3)"
echo ok
