# labels: e2e root uml
# A read-only stick or a folder without write permission. Under kovalin's own options
# (--move, --order=name, --quiet) the run refuses before it makes anything: exactly one line on
# standard error naming the cause in the host's words, nothing on standard output,
# exit 8; --dry-run says the run would refuse. The run without options keeps its
# failure report (the DOS utility's), followed by the one line. On btrfs remounted
# read-only, a btrfs folder an ordinary user may not write, and FAT32 mounted read-only
# under the kernel's vfat driver (User-Mode Linux).
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
. "$TESTS_LIB/uml.sh"
need_uml
need_cmd mcopy mmd setpriv

# check WHAT REASON DIR [RUNNER...]: the three runs in DIR, by RUNNER (default: as is).
check() {
  local what="$1" reason="$2" dir="$3" args rc
  shift 3
  for args in --move --order=name --quiet; do
    rc=0; (cd "$dir" && "$@" "$KOVALIN" $args) </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
    [ "$rc" -eq 8 ] || fail "$what, $args: exit $rc, expected 8: $(cat "$SCRATCH/err" "$SCRATCH/out")"
    [ ! -s "$SCRATCH/out" ] || fail "$what, $args: standard output: $(cat "$SCRATCH/out")"
    [ "$(wc -l <"$SCRATCH/err")" -eq 1 ] || fail "$what, $args: not one line: $(cat "$SCRATCH/err")"
    grep -q "^kovalin: cannot write in '.*': $reason; nothing was made or moved$" "$SCRATCH/err" ||
      fail "$what, $args: $(cat "$SCRATCH/err")"
    # --quiet shapes the display only; a dry run shows the order of the run it stands for.
    [ "$args" = --quiet ] && continue
    rc=0; (cd "$dir" && "$@" "$KOVALIN" --dry-run $args) </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
    [ "$rc" -eq 8 ] || fail "$what, --dry-run $args: exit $rc: $(cat "$SCRATCH/err")"
    grep -q "the run would refuse: cannot write in .*$reason" "$SCRATCH/err" || fail "$what, --dry-run $args: $(cat "$SCRATCH/err")"
  done
  rc=0; (cd "$dir" && "$@" "$KOVALIN") </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
  grep -q ' in module KOVALIN ' "$SCRATCH/out" || fail "$what, no options: no failure report: $(cat "$SCRATCH/out")"
  [ "$rc" -ne 0 ] && [ "$rc" -ne 8 ] || fail "$what, no options: exit $rc"
  tail -n1 "$SCRATCH/err" | grep -q "^kovalin: cannot write in '.*': $reason$" ||
    fail "$what, no options: the report is not followed by the cause: $(cat "$SCRATCH/err")"
}

with_btrfs_loop vol
mkdir "$vol/d" && for n in C B A; do echo "$n" >"$vol/d/$n.TXT"; done
chmod 755 "$SCRATCH" "$(dirname "$vol")" "$vol" && chmod 755 "$vol/d"
user=nobody
setpriv --reuid="$(id -u $user)" --regid="$(id -g $user)" --clear-groups test -x "$KOVALIN" ||
  skip "the build is not reachable for other users"
before="$(ls -la --time-style=full-iso "$vol/d")"
check "btrfs, no write permission" "Permission denied" "$vol/d" \
  setpriv --reuid="$(id -u $user)" --regid="$(id -g $user)" --clear-groups
mount -o remount,ro "$vol"
check "btrfs, read-only" "Read-only file system" "$vol/d"
mount -o remount,rw "$vol"
[ "$(ls -la --time-style=full-iso "$vol/d")" = "$before" ] || fail "btrfs: something changed"

export MTOOLS_SKIP_CHECK=1
IMG="$SCRATCH/fat.img"
make_fat_image "$IMG" 32 40
for n in C B A; do echo "$n" >"$SCRATCH/$n.TXT"; done
mcopy -i "$IMG" "$SCRATCH/C.TXT" "$SCRATCH/B.TXT" "$SCRATCH/A.TXT" ::/
sum="$(sha256sum <"$IMG")"
cat >"$SCRATCH/guest.sh" <<'GUEST'
KOVALIN="$KOVALIN_BIN_DIR/kovalin"
SCRATCH="$1"
fail() { echo "FAIL: $*"; exit 1; }
GUEST
sed -n '/^check() {/,/^}/p' "$0" >>"$SCRATCH/guest.sh"
echo 'check "FAT32 vfat, read-only" "Read-only file system" "$MNT"; echo PASS' >>"$SCRATCH/guest.sh"
mkdir "$SCRATCH/guest"
out="$(uml_run "$IMG" vfat ro "$SCRATCH/guest.sh" "$SCRATCH/guest")" || fail "vfat: $out"
[ "$out" = PASS ] || fail "$out"
[ "$(sha256sum <"$IMG")" = "$sum" ] || fail "vfat: the image changed"
echo PASS
