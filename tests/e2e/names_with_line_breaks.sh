# labels: e2e root
# Names with a CR or an LF in them, legal on btrfs and ext4, cannot reach the list
# file whole, so the run never moves them. It names each such file, as the dry run
# does, and ends with 3 instead of 0; every other file is ordered and nothing is lost.
# On btrfs, copy and --move.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
with_btrfs_loop vol

for method in "" --move; do
  what="${method:-copy}"
  rm -rf "$vol/d" && mkdir "$vol/d"
  for n in "zeta.mp3" $'line\nbreak.mp3' "alpha.mp3" $'carriage\rreturn.mp3' "mid.mp3"; do
    printf '%s' "bytes of $n" >"$vol/d/$n"
  done
  before="$(cd "$vol/d" && for f in *; do printf '%s=%s\n' "$f" "$(cat "$f")"; done | sort)"
  rc=0; (cd "$vol/d" && "$KOVALIN" --dry-run $method) >"$SCRATCH/out" 2>"$SCRATCH/dry" || rc=$?
  [ "$(grep -c 'keeps its place: its name does not reach the list file whole' "$SCRATCH/dry")" -eq 2 ] ||
    fail "$what: the dry run does not name both: $(cat "$SCRATCH/dry")"
  rc=0; (cd "$vol/d" && "$KOVALIN" $method) </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
  [ "$rc" -eq 3 ] || fail "$what: exit $rc, expected 3: $(cat "$SCRATCH/err")"
  [ "$(grep -c 'keeps its place: its name does not reach the list file whole' "$SCRATCH/err")" -eq 2 ] ||
    fail "$what: the run does not name both: $(cat "$SCRATCH/err")"
  grep -qF 'line\x0Abreak.mp3 keeps its place' "$SCRATCH/err" && grep -qF 'carriage\x0Dreturn.mp3 keeps its place' "$SCRATCH/err" ||
    fail "$what: the files are not named: $(cat "$SCRATCH/err")"
  after="$(cd "$vol/d" && for f in *; do printf '%s=%s\n' "$f" "$(cat "$f")"; done | sort)"
  [ "$after" = "$before" ] || fail "$what: a file changed or was lost"
  [ ! -e "$vol/d/zk_temp" ] && [ ! -e "$vol/d/kovalin.map" ] || fail "$what: the run's own names are left"
  [ "$(ls -U "$vol/d" | grep -x 'alpha.mp3\|mid.mp3\|zeta.mp3' | tr '\n' ' ')" = "alpha.mp3 mid.mp3 zeta.mp3 " ] ||
    fail "$what: the other files are not in order"
done
echo PASS
