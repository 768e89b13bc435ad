# labels: e2e uml
# The mount check covers the partitions of a partition-scanned loop device (losetup -P,
# as udisksctl loop-setup makes): with exFAT or FAT on loopNp1 mounted read-only or
# read-write by the kernel's driver, kovalin --image on the image file and on the loop
# device is refused (exit 20, "mounted on"), and the image is byte-identical. Once
# unmounted, with the loop device still there, the image is ordered.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml exfat
need_uml vfat
need_cmd sfdisk sha256sum

cat >"$SCRATCH/guest.sh" <<'GUEST'
set -e
disk="$OUT/disk.img"
loop="$(losetup -P -f --show "$disk")"
for i in 1 2 3 4 5 6 7 8 9 10; do [ -b "${loop}p1" ] && break; sleep 0.2; done
[ -b "${loop}p1" ] || { echo "no ${loop}p1" >&2; exit 3; }
if [ "$FS" = exfat ]; then mkfs.exfat "${loop}p1" >/dev/null; else mkfs.fat -F 16 "${loop}p1" >/dev/null; fi
mkdir -p "$OUT/mnt"
mount -t "$FS" "${loop}p1" "$OUT/mnt"
for n in c.txt b.txt a.txt; do echo "$n" >"$OUT/mnt/$n"; done
umount "$OUT/mnt"
refused() {  # WHAT TARGET
  local before rc=0
  before="$(sha256sum <"$disk")"
  "$KOVALIN_BIN_DIR/kovalin" --image="$2" --order=name 2>"$OUT/err" || rc=$?
  [ "$rc" -eq 20 ] && grep -q "mounted on" "$OUT/err" || { echo "$1: exit $rc: $(cat "$OUT/err")" >&2; return 1; }
  [ "$before" = "$(sha256sum <"$disk")" ] || { echo "$1: the image changed" >&2; return 1; }
  echo "ok: $1: $(cat "$OUT/err")"
}
for how in ro rw; do
  mount -t "$FS" -o "$how" "${loop}p1" "$OUT/mnt"
  refused "$how: the image file" "$disk"
  refused "$how: the loop device" "$loop"
  umount "$OUT/mnt"
done
"$KOVALIN_BIN_DIR/kovalin" --image="$disk" --order=name
mount -t "$FS" -o ro "${loop}p1" "$OUT/mnt"
ls -f "$OUT/mnt" | grep -vx '\.\|\.\.' | tr '\n' ' ' >"$OUT/listed"
umount "$OUT/mnt"
losetup -d "$loop"
GUEST

stick="$SCRATCH/stick.img"
make_fat_image "$stick" 12 8
for fs in exfat vfat; do
  truncate -s 0 "$SCRATCH/disk.img"; truncate -s 40M "$SCRATCH/disk.img"
  printf 'label: dos\nstart=2048, size=60000, type=7\n' | sfdisk -q "$SCRATCH/disk.img" >/dev/null
  rc=0; OUT="$SCRATCH" FS="$fs" UML_PASS_ENV="OUT FS" uml_run "$stick" vfat "" "$SCRATCH/guest.sh" || rc=$?
  [ "$rc" -eq 0 ] || fail "$fs: the guest's checks failed ($rc)"
  [ "$(cat "$SCRATCH/listed")" = "a.txt b.txt c.txt " ] || fail "$fs: not ordered once unmounted: $(cat "$SCRATCH/listed")"
  echo "$fs: ordered once unmounted"
done
echo PASS
