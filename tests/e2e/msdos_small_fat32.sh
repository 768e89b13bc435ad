# labels: e2e uml
# A FAT32 volume of fewer than 65,525 clusters (mkfs.fat makes one with a warning; the
# kernel and fsck.fat take it as FAT32 by its boot sector) that holds long names is
# refused under the msdos driver (exit 8), and every long name stays its file's: the
# volume's width comes from the boot sector, not from its cluster count. mtools takes
# such a volume for FAT16, so the files are written by the kernel's vfat driver and
# read back with fsck.fat's listing.
source "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"
source "$KOVALIN_SOURCE_DIR/tests/lib/uml.sh"

need_uml msdos
need_cmd fsck.fat

mkdir "$SCRATCH/files"
image="$SCRATCH/small32.img"
make_fat_image "$image" 32 20 2>/dev/null

cat >"$SCRATCH/fill.sh" <<'EOF2'
for n in "Zebra song.mp3" C.TXT "Another long name.mp3" A.TXT B.TXT; do
  printf '%s\n' "$n" >"$n"
done
EOF2
cat >"$SCRATCH/guest.sh" <<'EOF2'
rc=0
"$KOVALIN_BIN_DIR/kovalin" --order=name >/dev/null 2>"$OUT/err" || rc=$?
echo "$rc" >"$OUT/rc"
EOF2

# Each file with its short name, as fsck.fat lists them ("/Zebra song.mp3 (ZEBRAS~1.MP3)").
listing() { fsck.fat -n -l "$1" 2>/dev/null | sed -n 's/^Checking file //p'; }

rc=0
uml_run "$image" vfat "" "$SCRATCH/fill.sh" || rc=$?
[ "$rc" -eq 0 ] || fail "the guest could not write the files ($rc)"
listing "$image" >"$SCRATCH/before"
grep -q '^/Zebra song.mp3 (' "$SCRATCH/before" || fail "no long name written: $(cat "$SCRATCH/before")"

rc=0
OUT="$SCRATCH" UML_PASS_ENV="OUT" uml_run "$image" msdos "" "$SCRATCH/guest.sh" || rc=$?
[ "$rc" -eq 0 ] || fail "the guest failed ($rc)"
grep -qE 'Sanitizer|ASan' "$SCRATCH/err" && skip "a sanitized build cannot run inside User-Mode Linux"

fsck.fat -n "$image" >"$SCRATCH/fsck" 2>&1 || fail "fsck.fat: $(cat "$SCRATCH/fsck")"
grep -q 'may have changed' "$SCRATCH/fsck" && fail "a long name lost its file: $(cat "$SCRATCH/fsck")"
listing "$image" | diff "$SCRATCH/before" - || fail "the names changed"
[ "$(cat "$SCRATCH/rc")" = 8 ] || fail "exit $(cat "$SCRATCH/rc"), not 8: $(cat "$SCRATCH/err")"
grep -q 'holds long file names, which the msdos driver cannot see' "$SCRATCH/err" ||
  fail "stderr: $(cat "$SCRATCH/err")"
echo ok
