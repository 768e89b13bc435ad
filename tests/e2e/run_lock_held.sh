# labels: e2e root
# A directory another run holds (locked as a run locks it) is refused by the run
# without options and by a run of kovalin's own options alike: exit 70, one line that
# names the directory, nothing shown on stdout, nothing touched. On exFAT
# (exfat-fuse), where both kinds of run would otherwise order it.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
need_loop
need_cmd flock md5sum

with_exfat_loop mnt 32
for n in zebra.mp3 apple.mp3 "Mango Long Name.mp3"; do head -c 3000 /dev/urandom >"$mnt/$n"; done
exfat_remount "$mnt"
state() { (cd "$mnt" && ls -f && md5sum -- *.mp3); }
state >"$SCRATCH/before"

for row in ".|" "$mnt|--order=name $mnt"; do
  where="${row%%|*}" args="${row#*|}"
  rc=0
  # shellcheck disable=SC2086
  (cd "$mnt" && flock "$mnt" "$KOVALIN" $args >"$SCRATCH/out" 2>"$SCRATCH/err" </dev/null) || rc=$?
  what="${args:-no options}"
  [ "$rc" = 70 ] || fail "$what: exit $rc: $(cat "$SCRATCH/err")"
  [ "$(cat "$SCRATCH/err")" = "kovalin: another run of kovalin is ordering $where; nothing was done there" ] ||
    fail "$what: said: $(cat "$SCRATCH/err")"
  [ ! -s "$SCRATCH/out" ] || fail "$what: showed: $(cat "$SCRATCH/out")"
  state | diff "$SCRATCH/before" - >&2 || fail "$what: the directory changed"
  echo "ok: $what refused"
done
echo PASS
