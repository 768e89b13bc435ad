# labels: e2e uml
# kovalin --image read back by the kernel's own drivers under User-Mode Linux: exFAT
# and FAT32 sticks written by the kernel (vfat, exfat), ordered unmounted on the host,
# then listed by the kernel in directory order (ls -f) equal to the dry run, every
# file's bytes unchanged, fsck clean. Inside the guest, with the volume mounted,
# kovalin --image on its device is refused (exit 20: the kernel refuses O_EXCL) and
# writes nothing.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml exfat
need_uml vfat

cat >"$SCRATCH/fill.sh" <<'GUEST'
set -e
for n in "zeta.mp3" "Alpha song with a long name.mp3" "10 ten.mp3" "2 two.mp3" "Ünïcödé — 曲.txt" gone.txt b.txt; do
  head -c $((${#n} * 321)) /dev/urandom >"$MNT/$n"
done
mkdir "$MNT/Album"
for n in "03 c.mp3" "01 a.mp3" "A much longer name that takes four entries.mp3" "02 b.mp3"; do
  head -c 5000 /dev/urandom >"$MNT/Album/$n"
done
rm "$MNT/gone.txt"
GUEST
cat >"$SCRATCH/read.sh" <<'GUEST'
set -e
{ echo "/:"; ls -f "$MNT" | grep -vx '\.\|\.\.' | while IFS= read -r n; do [ -d "$MNT/$n" ] && echo "$n/" || echo "$n"; done
  echo; echo "/Album:"; ls -f "$MNT/Album" | grep -vx '\.\|\.\.'; } >"$OUT/listed"
(cd "$MNT" && find . -type f -exec sha256sum {} + | sort) >"$OUT/sums"
# Mounted: the device is refused, and nothing of it changes.
before="$(dd if=/dev/ubda bs=1M status=none | sha256sum)"
rc=0; "$KOVALIN_BIN_DIR/kovalin" --image=/dev/ubda --order=name 2>"$OUT/mounted.err" || rc=$?
echo "$rc" >"$OUT/mounted.rc"
[ "$before" = "$(dd if=/dev/ubda bs=1M status=none | sha256sum)" ] && echo same >"$OUT/mounted.same"
true
GUEST

for fs in exfat vfat; do
  img="$SCRATCH/$fs.img"
  # vfat stores long names as UTF-16 from UTF-8 only when told to.
  if [ "$fs" = exfat ]; then make_exfat_image "$img" 64; checker=fsck.exfat; opts=""
  else make_fat_image "$img" 32 40; checker=fsck.fat; opts="utf8"; fi
  rc=0; uml_run "$img" "$fs" "$opts" "$SCRATCH/fill.sh" || rc=$?
  [ "$rc" -eq 0 ] || fail "$fs: filling the stick in the guest failed ($rc)"
  OUT="$SCRATCH" UML_PASS_ENV="OUT" uml_run "$img" "$fs" "$opts" "$SCRATCH/read.sh" || fail "$fs: the first read failed"
  cp "$SCRATCH/sums" "$SCRATCH/$fs.sums-before"
  "$KOVALIN" --image="$img" --dry-run --order=name --folders=first --recursive >"$SCRATCH/$fs.dry" || fail "$fs: dry run"
  "$KOVALIN" --image="$img" --order=name --folders=first --recursive 2>"$SCRATCH/$fs.err" ||
    fail "$fs: the run: $(cat "$SCRATCH/$fs.err")"
  "$checker" -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "$fs: $checker: $(cat "$SCRATCH/fsck")"
  OUT="$SCRATCH" UML_PASS_ENV="OUT" uml_run "$img" "$fs" "$opts" "$SCRATCH/read.sh" || fail "$fs: the second read failed"
  diff "$SCRATCH/$fs.dry" "$SCRATCH/listed" || fail "$fs: the kernel lists another order than the dry run printed"
  diff "$SCRATCH/$fs.sums-before" "$SCRATCH/sums" || fail "$fs: a file's bytes changed"
  grep -qE 'Sanitizer|ASan' "$SCRATCH/mounted.err" && skip "a sanitized build cannot run inside User-Mode Linux"
  [ "$(cat "$SCRATCH/mounted.rc")" = 20 ] || fail "$fs: mounted device: exit $(cat "$SCRATCH/mounted.rc"): $(cat "$SCRATCH/mounted.err")"
  [ -e "$SCRATCH/mounted.same" ] || fail "$fs: the mounted device changed"
  echo "ok: $fs: $(tr '\n' '|' <"$SCRATCH/listed"); mounted: $(cat "$SCRATCH/mounted.err")"
  rm -f "$SCRATCH/mounted.same"
done
echo PASS
