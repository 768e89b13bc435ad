# labels: e2e root uml
# --dry-run prints exactly the order a real run then leaves on disk, ties between equal
# base names included (they depend on where the list file is listed), and changes
# nothing itself: on btrfs and on FAT32 under the kernel's vfat driver, with the copy
# method and with --move.
source "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"
source "$KOVALIN_SOURCE_DIR/tests/lib/uml.sh"
source "$KOVALIN_SOURCE_DIR/tests/lib/volumes.sh"

need_loop
need_cmd mkfs.btrfs
need_uml

# Listed in this order: B(TXT) before B(DOC) and Z(2) before Z(1), so the exchanges of
# the sort decide the ties.
NAMES=(B.TXT Z.2 README B.DOC "Long Name.txt" A Z.1 C.TXT)

mkdir "$SCRATCH/files"
for n in "${NAMES[@]}"; do printf '%s\n' "$n" >"$SCRATCH/files/$n"; done

# btrfs: readdir follows the order in which the entries were made.
with_btrfs_loop MNT
for method in "" --move; do
  dir="$MNT/d${method}"
  mkdir "$dir"
  for n in "${NAMES[@]}"; do cp -p "$SCRATCH/files/$n" "$dir/"; done
  before="$(find "$dir" -printf '%f %s %T@\n')"
  (cd "$dir" && "$KOVALIN" --dry-run $method >"$SCRATCH/dry.txt")
  [ "$(find "$dir" -printf '%f %s %T@\n')" = "$before" ] || fail "btrfs: --dry-run changed the directory"
  rc=0
  (cd "$dir" && "$KOVALIN" $method >/dev/null 2>"$SCRATCH/err") || rc=$?
  [ "$rc" -eq 0 ] || { cat "$SCRATCH/err" >&2; fail "btrfs $method: the run exited $rc"; }
  find "$dir" -mindepth 1 -maxdepth 1 -type f -printf '%f\n' >"$SCRATCH/after.txt"
  diff "$SCRATCH/dry.txt" "$SCRATCH/after.txt" || fail "btrfs $method: the run's order differs from --dry-run"
  (cd "$dir" && "$KOVALIN" --list) | diff "$SCRATCH/after.txt" - || fail "btrfs: --list differs from readdir"
done

# FAT32 under the kernel's vfat driver; the on-disk order read back with mtools.
image="$SCRATCH/fat32.img"
make_fat_image "$image" 32 40
files=()
for n in "${NAMES[@]}"; do files+=("$SCRATCH/files/$n"); done
fat_put "$image" "" "${files[@]}"
printf '%s\n' \
  '"$KOVALIN_BIN_DIR/kovalin" --dry-run >"$OUT/dry.txt" || exit 1' \
  '"$KOVALIN_BIN_DIR/kovalin" $METHOD >/dev/null 2>"$OUT/err"' >"$SCRATCH/guest.sh"
for METHOD in "" --move; do
  cp "$image" "$SCRATCH/run.img"
  rc=0
  OUT="$SCRATCH" METHOD="$METHOD" UML_PASS_ENV="OUT METHOD" \
    uml_run "$SCRATCH/run.img" vfat "" "$SCRATCH/guest.sh" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$SCRATCH/err" >&2; fail "vfat $METHOD: the run exited $rc"; }
  fat_order "$SCRATCH/run.img" | grep -v '/$' >"$SCRATCH/after.txt" || true
  diff "$SCRATCH/dry.txt" "$SCRATCH/after.txt" || fail "vfat $METHOD: the on-disk order differs from --dry-run"
done
echo ok
