# labels: e2e uml
# The volume label holds a slot of the root that readdir never shows and no driver
# reuses. A FAT32 stick (mtools) whose label lies between its files, with folders and
# long names, ordered by `--move --order=natural` with --folders=first and mixed under
# the kernel's vfat driver (User-Mode Linux): the first run counts the label's slot,
# ends 0 with the order on disk (mdir) the dry run's, and `fsck.fat -n` is clean; in
# the second row a signal interrupts every other read of the device (EINTR), which
# changes nothing.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml
need_cmd mcopy mmd mlabel fsck.fat strace

export MTOOLS_SKIP_CHECK=1
cat >"$SCRATCH/guest.sh" <<'GUEST'
"$KOVALIN_BIN_DIR/kovalin" --dry-run --move --order=natural "--folders=$2" >"$1.dry" 2>/dev/null
run=("$KOVALIN_BIN_DIR/kovalin" --move --order=natural "--folders=$2")
if [ "$3" = interrupted ]; then
  . "$TESTS_LIB/faults.sh"
  run=(with_fault --log "$1.trace" --path /dev/ubda pread64 EINTR 2+2 -- "${run[@]}")
fi
rc=0; "${run[@]}" </dev/null >/dev/null 2>"$1.err" || rc=$?
echo "exit=$rc"
GUEST
for row in first:plain mixed:interrupted; do
  folders="${row%%:*}" reads="${row#*:}"
  IMG="$SCRATCH/$folders.img"
  make_fat_image "$IMG" 32 40
  src="$SCRATCH/src.$folders" && mkdir "$src"
  for n in "Track 10 long name.mp3" "b.mp3" "Track 2 long name.mp3" "Track 1 long name.mp3" "a long cover image.jpg"; do
    head -c 3000 /dev/urandom >"$src/$n"
  done
  mcopy -i "$IMG" "$src/Track 10 long name.mp3" "$src/b.mp3" ::/
  mlabel -i "$IMG" ::MYSTICK
  mmd -i "$IMG" ::/Zeta ::/alpha
  mcopy -i "$IMG" "$src/Track 2 long name.mp3" "$src/Track 1 long name.mp3" "$src/a long cover image.jpg" ::/
  out="$(uml_run "$IMG" vfat "" "$SCRATCH/guest.sh" "$SCRATCH/r.$folders" "$folders" "$reads")" || fail "$folders: guest run failed: $out"
  grep -qx 'exit=0' <<<"$out" || fail "--folders=$folders: $out: $(cat "$SCRATCH/r.$folders.err")"
  if [ "$reads" = interrupted ]; then
    grep -q 'EINTR.*INJECTED' "$SCRATCH/r.$folders.trace" || fail "--folders=$folders: no read of the device was interrupted"
  fi
  want="$(tr '\n' '|' <"$SCRATCH/r.$folders.dry")"
  got="$(fat_order "$IMG" | tr '\n' '|')"
  [ "$got" = "$want" ] || fail "--folders=$folders: on disk $got, the dry run $want"
  mlabel -s -i "$IMG" | grep -q MYSTICK || fail "--folders=$folders: the label is gone"
  fsck.fat -n "$IMG" >"$SCRATCH/fsck.txt" 2>&1 || fail "--folders=$folders: fsck.fat: $(cat "$SCRATCH/fsck.txt")"
done
echo PASS
