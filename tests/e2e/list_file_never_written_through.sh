# labels: e2e root
# kovalin.map is written only where it is a list file a run may write. Hard-linked to a
# file outside the directory (`ln ../playlist.txt kovalin.map`), a FIFO, or another
# user's file: the run refuses before it lists (exit 58), names the reason, and
# nothing changes, the outside file least of all. The dry run states each refusal the
# run makes before moving, a user's kovalin.map that is no list file among them. On
# btrfs, copy and --move.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
with_btrfs_loop vol

state() { (cd "$vol" && find . -xdev -printf '%p %s %n %U\n' | sort && find . -xdev -type f -exec md5sum {} + | sort); }
fresh() {
  rm -rf "$vol/d" "$vol/playlist.txt" && mkdir "$vol/d"
  local i
  for i in 3 1 2; do echo "file $i" >"$vol/d/F$i.TXT"; done
  printf 'my playlist\n' >"$vol/playlist.txt"
}
# expect_refusal CASE PATTERN [METHOD]
expect_refusal() {
  local what="$1" pattern="$2" method="${3:-}" before rc=0
  before="$(state)"
  (cd "$vol/d" && "$KOVALIN" --dry-run $method) >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
  [ "$rc" -eq 58 ] || fail "$what: the dry run exits $rc, not 58: $(cat "$SCRATCH/err")"
  grep -q "the run would refuse: .*$pattern" "$SCRATCH/err" || fail "$what: the dry run does not say so: $(cat "$SCRATCH/err")"
  rc=0; (cd "$vol/d" && "$KOVALIN" $method) </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
  [ "$rc" -eq 58 ] || fail "$what: exit $rc, not 58: $(cat "$SCRATCH/err")"
  grep -q "$pattern" "$SCRATCH/err" || fail "$what: the reason is not named: $(cat "$SCRATCH/err")"
  [ "$(state)" = "$before" ] || fail "$what: something changed"
}

for method in "" --move; do
  what="${method:-copy}"
  fresh
  ln "$vol/playlist.txt" "$vol/d/kovalin.map"
  expect_refusal "$what, hard link" 'it has more than one hard link' $method
  [ "$(cat "$vol/playlist.txt")" = "my playlist" ] || fail "$what: the outside file was written"

  fresh
  mkfifo "$vol/d/kovalin.map"
  expect_refusal "$what, FIFO" 'it is not a regular file' $method

  fresh
  printf 'F1.TXT\r\nF2.TXT\r\nF3.TXT\r\n' >"$vol/d/kovalin.map" && chown 65534:65534 "$vol/d/kovalin.map"
  expect_refusal "$what, another user's" 'it belongs to another user' $method

  # A user's own file of that name that is no list file: the dry run states the refusal.
  fresh
  printf 'shopping: milk, bread\n' >"$vol/d/kovalin.map"
  expect_refusal "$what, a user's file" 'not the list file of an interrupted run' $method
done
echo PASS
