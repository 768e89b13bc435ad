# labels: e2e
# kovalin --image on a folder of 65,000 entries (lower-case 8.3 names, one entry each,
# as mtools writes them: a directory of 2 MB, near FAT's limit of 65,536 entries),
# ordered by name and then naturally: mdir reads back what the dry run printed, the
# names sort as asked, fsck.fat -n is clean. (The crash test runs on smaller folders in
# image_crash.sh: fsck.fat takes seconds on each state of this one.) Building the folder
# with mtools takes a minute or two.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/image.sh"
need_cmd mkfs.fat fsck.fat mcopy mmd mdir python3

img="$SCRATCH/many.img"
mkfs.fat -C -F 32 -s 1 "$img" 40000 >/dev/null
mmd -i "$img" ::/many
mkdir "$SCRATCH/src"
(cd "$SCRATCH/src" && seq 1 65000 | shuf --random-source=<(yes) | sed 's/^/f/' | xargs touch &&
  ls -U | xargs -n 2000 sh -c 'mcopy -i "$0" "$@" ::/many/' "$img")
[ "$(image_order "$img" many | wc -l)" -eq 65000 ] || fail "the folder holds $(image_order "$img" many | wc -l) names"

"$KOVALIN" --image="$img" --dry-run --order=name /many >"$SCRATCH/dry" || fail "dry run: exit $?"
"$KOVALIN" --image="$img" --order=name /many || fail "the run: exit $?"
image_order "$img" many >"$SCRATCH/after"
cmp -s "$SCRATCH/dry" "$SCRATCH/after" || fail "mdir reads another order than the dry run printed"
LC_ALL=C sort -c "$SCRATCH/after" || fail "the names are not in byte order"
fsck.fat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "fsck.fat: $(cat "$SCRATCH/fsck")"
echo "ok: 65,000 entries by name"

"$KOVALIN" --image="$img" --order=natural /many || fail "the natural run: exit $?"
image_order "$img" many >"$SCRATCH/natural"
[ "$(sed -n '1p;2p;3p;65000p' "$SCRATCH/natural" | tr '\n' ' ')" = "f1 f2 f3 f65000 " ] ||
  fail "not in natural order: $(sed -n '1p;2p;3p;65000p' "$SCRATCH/natural" | tr '\n' ' ')"
fsck.fat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "fsck.fat: $(cat "$SCRATCH/fsck")"
echo PASS
