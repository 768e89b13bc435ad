# labels: e2e root
# The holding directory must lie on the ordered directory's own volume. A zk_temp that
# is a mount point (a tmpfs, a bind mount of the same volume) or an interrupted run's
# zk_temp with another volume mounted over it is refused before anything moves: the
# files held there would leave the volume, and be lost with the other one. The dry run
# says the run would refuse. On btrfs, copy and --move alike.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
with_btrfs_loop vol

state() { (cd "$vol/d" && find . -xdev -printf '%p %s %i\n' | sort && find . -xdev -type f -exec md5sum {} + | sort); }
fresh() {
  mountpoint -q "$vol/d/zk_temp" 2>/dev/null && umount "$vol/d/zk_temp"
  rm -rf "$vol/d" "$vol/other" && mkdir -p "$vol/d" "$vol/other"
  local i
  for i in 5 3 9 1 7; do echo "file $i" >"$vol/d/F$i.TXT"; done
  mkdir "$vol/d/zk_temp"
}

for method in "" --move; do
  what="${method:-copy}"
  for kind in tmpfs bind; do
    fresh
    case "$kind" in
      tmpfs) mount -t tmpfs -o size=1m tmpfs "$vol/d/zk_temp" ;;
      bind) mount --bind "$vol/other" "$vol/d/zk_temp" ;;
    esac
    add_cleanup "mountpoint -q '$vol/d/zk_temp' && umount '$vol/d/zk_temp'"
    before="$(state)"
    rc=0; (cd "$vol/d" && "$KOVALIN" --dry-run $method) >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
    [ "$rc" -ne 0 ] || fail "$what, $kind: the dry run does not see the refusal"
    grep -q 'the run would refuse: zk_temp is a mount point' "$SCRATCH/err" || fail "$what, $kind: dry run: $(cat "$SCRATCH/err")"
    rc=0; (cd "$vol/d" && "$KOVALIN" $method) >"$SCRATCH/out" 2>"$SCRATCH/err" </dev/null || rc=$?
    [ "$rc" -eq 75 ] || fail "$what, $kind: exit $rc, expected 75: $(cat "$SCRATCH/err")"
    grep -q 'zk_temp is a mount point or lies on another volume' "$SCRATCH/err" || fail "$what, $kind: no reason: $(cat "$SCRATCH/err")"
    [ "$(state)" = "$before" ] || fail "$what, $kind: something moved"
    [ -z "$(ls -A "$vol/d/zk_temp")" ] || fail "$what, $kind: a file went to the other volume"
    umount "$vol/d/zk_temp"
  done

  # An interrupted run's held files, with another volume mounted over its zk_temp:
  # no recovery reaches through the mount, nothing moves.
  fresh
  mv "$vol/d/F5.TXT" "$vol/d/zk_temp/"
  mount -t tmpfs -o size=1m tmpfs "$vol/d/zk_temp"
  echo "other" >"$vol/d/zk_temp/F9.TXT"
  before="$(state)"
  rc=0; (cd "$vol/d" && "$KOVALIN" $method) >"$SCRATCH/out" 2>"$SCRATCH/err" </dev/null || rc=$?
  [ "$rc" -eq 75 ] || fail "$what, held files under a mount: exit $rc: $(cat "$SCRATCH/err")"
  [ "$(state)" = "$before" ] || fail "$what, held files under a mount: something moved"
  [ "$(cat "$vol/d/F9.TXT")" = "file 9" ] || fail "$what: F9.TXT was touched"
  umount "$vol/d/zk_temp"
  [ "$(cat "$vol/d/zk_temp/F5.TXT")" = "file 5" ] || fail "$what: the held F5.TXT is gone"
done
echo PASS
