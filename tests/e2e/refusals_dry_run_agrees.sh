# labels: e2e root uml
# A row per refusal a run makes before it lists or moves anything, each run with and
# without --dry-run on a real volume: both end with the same exit code, the dry run
# says "the run would refuse:" with the cause the run names, and neither touches a
# thing (every entry's inode, size, times and bytes, the folder's own included).
# tmpfs and ext4 (their own order), btrfs (an unwritable folder, the list file and
# holding directory checks, a volume full to the last block), FAT16 under the kernel's
# vfat driver (a fixed root without room) and exFAT under the kernel's exfat driver
# (folders that would move).
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
. "$TESTS_LIB/uml.sh"
need_loop
need_cmd mkfs.ext4 mkfs.btrfs setpriv sha256sum
export MTOOLS_SKIP_CHECK=1

# The rows' runner, sourced here and in the guest alike.
cat >"$SCRATCH/rows.sh" <<'ROWS'
# state DIR: each entry below DIR, DIR itself included, with its inode, size, owner,
# mode, times and bytes.
state() {
  (cd "$1" && find . -printf '%p %i %s %U %m %T@ %C@\n' | LC_ALL=C sort &&
    find . -type f -exec sha256sum {} + | LC_ALL=C sort -k2)
}
# row NAME DIR CODE [RUNNER...] -- [ARGS...]: the run and its dry run in DIR.
row() {
  local name="$1" dir="$2" code="$3" runner=() rc_dry=0 rc_run=0 cause
  shift 3
  while [ "$1" != -- ]; do runner+=("$1"); shift; done
  shift
  state "$dir" >"$OUT/before"
  (cd "$dir" && exec "${runner[@]}" "$KOVALIN" --dry-run "$@") </dev/null >"$OUT/dry.out" 2>"$OUT/dry.err" || rc_dry=$?
  state "$dir" >"$OUT/after-dry"
  (cd "$dir" && exec "${runner[@]}" "$KOVALIN" "$@") </dev/null >"$OUT/run.out" 2>"$OUT/run.err" || rc_run=$?
  state "$dir" >"$OUT/after-run"
  {
    echo "row $name"
    cmp -s "$OUT/before" "$OUT/after-dry" || echo "FAIL: the dry run touched $(diff "$OUT/before" "$OUT/after-dry" | head -3)"
    cmp -s "$OUT/before" "$OUT/after-run" || echo "FAIL: the refused run touched $(diff "$OUT/before" "$OUT/after-run" | head -3)"
    [ "$rc_run" = "$code" ] || echo "FAIL: the run exited $rc_run, not $code: $(cat "$OUT/run.err")"
    [ "$rc_dry" = "$code" ] || echo "FAIL: the dry run exited $rc_dry, not $code: $(cat "$OUT/dry.err")"
    cause="$(sed -n 's/^kovalin: .*the run would refuse: //p' "$OUT/dry.err" | head -1)"
    if [ -z "$cause" ]; then
      echo "FAIL: the dry run does not say the run would refuse: $(cat "$OUT/dry.err")"
    elif ! grep -qF -- "$cause" "$OUT/run.err"; then
      echo "FAIL: the run does not name the dry run's cause '$cause': $(cat "$OUT/run.err")"
    fi
  } >>"$OUT/rows"
}
ROWS
. "$SCRATCH/rows.sh"
export OUT="$SCRATCH/out"
mkdir "$OUT"
: >"$OUT/rows"

# fill DIR: three files made in reverse order, so that every run would move them.
fill() { mkdir -p "$1" && for n in C B A; do echo "$n" >"$1/$n.TXT"; done; }

with_tmpfs tmp
fill "$tmp/d"
row "tmpfs" "$tmp/d" 4 -- --order=name
row "tmpfs, no options" "$tmp/d" 4 --
echo "not a list" >"$tmp/d/kovalin.map"
row "tmpfs, the user's own kovalin.map" "$tmp/d" 4 -- --order=name

with_loop_fs ext ext4 32
fill "$ext/d"
row "ext4" "$ext/d" 4 -- --order=name
row "ext4, no options" "$ext/d" 4 --

with_btrfs_loop vol
chmod 755 "$SCRATCH" "$(dirname "$vol")" "$vol"
user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
"${user[@]}" test -x "$KOVALIN" || skip "the build is not reachable for other users"
fill "$vol/locked" && chmod 755 "$vol/locked"
row "btrfs, a folder the user may not write" "$vol/locked" 8 "${user[@]}" -- --order=name
# A shared folder where another user's kovalin.map or zk_temp waits.
fill "$vol/shared-map" && chmod 1777 "$vol/shared-map"
echo "B.TXT" >"$vol/shared-map/kovalin.map" && chown 4242:4242 "$vol/shared-map/kovalin.map"
chown -R nobody "$vol/shared-map"/*.TXT
row "btrfs, another user's kovalin.map" "$vol/shared-map" 58 "${user[@]}" -- --order=name
fill "$vol/shared-held" && chmod 1777 "$vol/shared-held"
mkdir "$vol/shared-held/zk_temp" && chown 4242:4242 "$vol/shared-held/zk_temp"
chown -R nobody "$vol/shared-held"/*.TXT
row "btrfs, another user's zk_temp" "$vol/shared-held" 58 "${user[@]}" -- --move
fill "$vol/map"
echo "not a list" >"$vol/map/kovalin.map"
row "btrfs, a kovalin.map of the user's own" "$vol/map" 58 -- --order=name
row "btrfs, a kovalin.map of the user's own, no options" "$vol/map" 58 --
fill "$vol/held-file"
echo "a file" >"$vol/held-file/zk_temp"
row "btrfs, zk_temp is a file" "$vol/held-file" 75 -- --order=name
fill "$vol/held-mount"
mkdir "$vol/held-mount/zk_temp"
mount -t tmpfs -o size=1m tmpfs "$vol/held-mount/zk_temp"
add_cleanup "kv_unmount '$vol/held-mount/zk_temp'"
row "btrfs, zk_temp is a mount point" "$vol/held-mount" 75 -- --move

# A btrfs volume full to its last block: no room for the list file.
with_btrfs_loop full
for i in $(seq 40 -1 1); do echo "$i" >"$full/Track number $i of the long album.mp3"; done
dd if=/dev/zero of="$full/filler" bs=1M status=none 2>/dev/null || true
for i in $(seq 1 4000); do dd if=/dev/zero of="$full/small.$i" bs=4k count=1 status=none 2>/dev/null || break; done
sync
[ "$(stat -f -c %a "$full")" = 0 ] || skip "btrfs still shows free blocks after filling"
row "btrfs, full to the last block" "$full" 8 -- --order=name
row "btrfs, full to the last block, no options" "$full" 8 --
grep -q 'free at least [0-9]* bytes' "$OUT/run.err" || echo "FAIL: btrfs full: no room to free is named: $(cat "$OUT/run.err")" >>"$OUT/rows"

# FAT16 with a 64-entry root holding 63 files: no entry left for the list file and
# zk_temp. exFAT under the kernel's driver with a folder to move.
if uml_available vfat && command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null; then
  fat="$SCRATCH/fat16.img"
  make_fat_image "$fat" 16 20 -r 64
  mkdir "$SCRATCH/root"
  for i in $(seq -w 63 -1 1); do echo "$i" >"$SCRATCH/root/F$i.TXT"; done
  (cd "$SCRATCH/root" && ls -r | xargs sh -c 'mcopy -i "$0" "$@" ::/' "$fat")
  cat >"$SCRATCH/fat-guest.sh" <<'GUEST'
. "$SCRATCH/rows.sh"
row "FAT16, a full fixed root" "$MNT" 8 -- --order=name
row "FAT16, a full fixed root, no options" "$MNT" 8 --
GUEST
  rc=0; SCRATCH="$SCRATCH" KOVALIN="$KOVALIN" UML_PASS_ENV="SCRATCH KOVALIN OUT" \
    uml_run "$fat" vfat "" "$SCRATCH/fat-guest.sh" || rc=$?
  [ "$rc" -eq 0 ] || fail "the FAT16 guest failed ($rc)"
  fsck.fat -n "$fat" >/dev/null || fail "fsck.fat: $(fsck.fat -n "$fat")"
elif [ -n "${CI:-}" ]; then
  fail "no User-Mode Linux with vfat for the FAT16 rows"
fi
if uml_available exfat && command -v mkfs.exfat >/dev/null; then
  card="$SCRATCH/card.img"
  make_exfat_image "$card" 16
  cat >"$SCRATCH/exfat-guest.sh" <<'GUEST'
. "$SCRATCH/rows.sh"
mkdir -p Music/Zeta Music/Alpha && for n in C B A; do echo "$n" >"Music/$n.mp3"; done
sync
row "exFAT under the kernel's driver, folders first" "$MNT/Music" 8 -- --folders=first --move
GUEST
  rc=0; SCRATCH="$SCRATCH" KOVALIN="$KOVALIN" UML_PASS_ENV="SCRATCH KOVALIN OUT" \
    uml_run "$card" exfat "" "$SCRATCH/exfat-guest.sh" || rc=$?
  [ "$rc" -eq 0 ] || fail "the exFAT guest failed ($rc)"
  fsck.exfat -n "$card" >/dev/null 2>&1 || fail "fsck.exfat: $(fsck.exfat -n "$card" 2>&1)"
elif [ -n "${CI:-}" ]; then
  fail "no User-Mode Linux with exfat for the exFAT row"
fi

cat "$OUT/rows"
! grep -q '^FAIL' "$OUT/rows" || fail "$(grep -c "^FAIL" "$OUT/rows") checks failed"
echo ok
