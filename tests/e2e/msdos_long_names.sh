# labels: e2e uml
# Under the kernel's msdos driver, which cannot see long names, a volume that holds any
# is refused before anything moves (exit 8, stderr says why and to use vfat), by the run
# and the dry run, by copy and by --move; the image is unchanged and fsck.fat -n clean.
# A volume of 8.3 names only is ordered as usual.
source "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"
source "$KOVALIN_SOURCE_DIR/tests/lib/uml.sh"

need_uml
need_cmd fsck.fat

mkdir "$SCRATCH/files"
for n in "Zebra song.mp3" C.TXT "Another long name.mp3" A.TXT B.TXT; do
  printf '%s\n' "$n" >"$SCRATCH/files/$n"
done

cat >"$SCRATCH/guest.sh" <<'EOF2'
rc=0
"$KOVALIN_BIN_DIR/kovalin" --dry-run $METHOD >"$OUT/dry.txt" 2>"$OUT/dry.err" || rc=$?
echo "$rc" >"$OUT/dry.rc"
rc=0
"$KOVALIN_BIN_DIR/kovalin" $METHOD >/dev/null 2>"$OUT/err" || rc=$?
echo "$rc" >"$OUT/rc"
EOF2

run_msdos() {  # IMAGE METHOD
  local rc=0
  OUT="$SCRATCH" METHOD="$2" UML_PASS_ENV="OUT METHOD" uml_run "$1" msdos "" "$SCRATCH/guest.sh" || rc=$?
  [ "$rc" -eq 0 ] || fail "msdos $2: the guest failed ($rc)"
  grep -qE 'Sanitizer|ASan' "$SCRATCH/err" && skip "a sanitized build cannot run inside User-Mode Linux"
  fsck.fat -n "$1" >"$SCRATCH/fsck" 2>&1 || fail "msdos $2: fsck.fat: $(cat "$SCRATCH/fsck")"
}

# Long names in a folder only: the whole volume counts, not just the directory ordered.
image="$SCRATCH/long.img"
make_fat_image "$image" 16 20
fat_put "$image" "" "$SCRATCH/files/C.TXT" "$SCRATCH/files/A.TXT" "$SCRATCH/files/B.TXT"
MTOOLS_SKIP_CHECK=1 mmd -i "$image" ::/MUSIC
fat_put "$image" MUSIC "$SCRATCH/files/Zebra song.mp3" "$SCRATCH/files/Another long name.mp3"
fat_order "$image" >"$SCRATCH/before.root"
fat_order "$image" MUSIC >"$SCRATCH/before.music"
for METHOD in "" --move; do
  cp "$image" "$SCRATCH/run.img"
  run_msdos "$SCRATCH/run.img" "$METHOD"
  what="msdos ${METHOD:-copy}, long names"
  [ "$(cat "$SCRATCH/rc")" = 8 ] || fail "$what: exit $(cat "$SCRATCH/rc"), not 8: $(cat "$SCRATCH/err")"
  grep -q 'holds long file names, which the msdos driver cannot see' "$SCRATCH/err" || fail "$what: stderr: $(cat "$SCRATCH/err")"
  grep -q 'vfat driver' "$SCRATCH/err" || fail "$what: stderr does not name vfat"
  [ "$(cat "$SCRATCH/dry.rc")" = 8 ] || fail "$what: the dry run exited $(cat "$SCRATCH/dry.rc")"
  grep -q 'the run would refuse' "$SCRATCH/dry.err" || fail "$what: the dry run does not say the run would refuse"
  fat_order "$SCRATCH/run.img" | diff "$SCRATCH/before.root" - || fail "$what: the root changed"
  fat_order "$SCRATCH/run.img" MUSIC | diff "$SCRATCH/before.music" - || fail "$what: the folder changed"
  echo "ok: $what: refused, nothing moved, fsck clean"
done

# 8.3 names only (capitals, one entry each): ordered as under vfat.
image="$SCRATCH/short.img"
make_fat_image "$image" 12 2
fat_put "$image" "" "$SCRATCH/files/C.TXT" "$SCRATCH/files/A.TXT" "$SCRATCH/files/B.TXT"
for METHOD in "" --move; do
  cp "$image" "$SCRATCH/run.img"
  run_msdos "$SCRATCH/run.img" "$METHOD"
  what="msdos ${METHOD:-copy}, 8.3 names"
  [ "$(cat "$SCRATCH/rc")" = 0 ] || fail "$what: exit $(cat "$SCRATCH/rc"): $(cat "$SCRATCH/err")"
  [ "$(fat_order "$SCRATCH/run.img" | tr '\n' ' ')" = "A.TXT B.TXT C.TXT " ] ||
    fail "$what: order $(fat_order "$SCRATCH/run.img" | tr '\n' ' ')"
  echo "ok: $what: ordered, fsck clean"
done
echo ok
