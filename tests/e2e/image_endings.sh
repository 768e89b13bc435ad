# labels: e2e root
# How a run of --image ends. Success: one summary line on stdout, as a mounted run's
# (the files of the folders ordered, the time taken, how many folders were rewritten),
# each folder named on stderr with --verbose, the folders read so far with --progress
# (one line each into a file), nothing with --quiet. A folder (the mount
# point of a stick) given as the image: exit 2, naming the mounted way. An image the
# user may not open: exit 29, naming what works (root, --unmount). A volume marked as
# not cleanly unmounted: exit 23, naming the exact command that repairs it, after which
# the run goes through.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/image.sh"
need_root
need_cmd mkfs.fat mcopy mmd mdir fsck.fat setpriv python3

img="$SCRATCH/stick.img"
mkfs.fat -C -F 16 "$img" 20000 >/dev/null
image_put "$img" "" c.mp3 a.mp3 /Sub b.mp3
image_put "$img" Sub z.mp3 y.mp3

rc=0; "$KOVALIN" --image="$img" --recursive --verbose >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
[ "$rc" = 0 ] || fail "the run: exit $rc: $(cat "$SCRATCH/err")"
grep -Eqx 'ordered 5 files in 2 folders in [0-9]+\.[0-9] s; 2 folders were rewritten' "$SCRATCH/out" ||
  fail "the summary: $(cat "$SCRATCH/out")"
grep -qx 'kovalin: /: reordered from .* on' "$SCRATCH/err" && grep -qx 'kovalin: /Sub: reordered from .* on' "$SCRATCH/err" ||
  fail "--verbose does not name each folder: $(cat "$SCRATCH/err")"
[ "$(image_order "$img" | tr '\n' ' ')" = "a.mp3 b.mp3 c.mp3 Sub/ " ] || [ "$(image_order "$img" | tr '\n' ' ')" = "Sub/ a.mp3 b.mp3 c.mp3 " ] ||
  [ "$(image_order "$img" | grep -v / | tr '\n' ' ')" = "a.mp3 b.mp3 c.mp3 " ] || fail "not ordered: $(image_order "$img" | tr '\n' ' ')"
rc=0; "$KOVALIN" --image="$img" --recursive --verbose >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
[ "$rc" = 0 ] && grep -Eqx 'ordered 5 files in 2 folders in [0-9]+\.[0-9] s; 0 folders were rewritten' "$SCRATCH/out" &&
  grep -qx 'kovalin: /Sub: already in order' "$SCRATCH/err" || fail "the run again: exit $rc: $(cat "$SCRATCH/out" "$SCRATCH/err")"
rc=0; "$KOVALIN" --image="$img" --recursive --progress >"$SCRATCH/out" 2>&1 || rc=$?
[ "$rc" = 0 ] && [ "$(head -n 2 "$SCRATCH/out" | sed -E 's/[0-9]+ entries/N entries/' | tr '\n' '|')" = "reading folders: 1 (N entries)|reading folders: 2 (N entries)|" ] &&
  [ "$(wc -l <"$SCRATCH/out")" = 3 ] || fail "--progress: exit $rc: $(cat "$SCRATCH/out")"
rc=0; "$KOVALIN" --image="$img" --quiet >"$SCRATCH/out" 2>&1 || rc=$?
[ "$rc" = 0 ] && [ ! -s "$SCRATCH/out" ] || fail "--quiet: exit $rc: $(cat "$SCRATCH/out")"

# A folder: the mounted way is named.
mkdir "$SCRATCH/STICK"
rc=0; "$KOVALIN" --image="$SCRATCH/STICK" 2>"$SCRATCH/err" || rc=$?
[ "$rc" = 2 ] && [ "$(cat "$SCRATCH/err")" = "kovalin: $SCRATCH/STICK is a folder, not an image or a device; nothing was written. To order a mounted stick there: kovalin $SCRATCH/STICK (or kovalin --unmount $SCRATCH/STICK for the exact order)" ] ||
  fail "a folder: exit $rc: $(cat "$SCRATCH/err")"

# An image this user may not open, as a stick's device is root's.
chmod 600 "$img"
chmod o+x "$SCRATCH"
sum="$(sha256sum <"$img")"
rc=0; setpriv --reuid=65534 --regid=65534 --clear-groups "$KOVALIN" --image="$img" 2>"$SCRATCH/err" || rc=$?
[ "$rc" = 29 ] || fail "no permission: exit $rc: $(cat "$SCRATCH/err")"
grep -q "^kovalin: cannot open '$img': Permission denied; nothing was written. Run it as root (sudo kovalin --image=$img ...), or, while the stick is mounted for you, order it with kovalin --unmount FOLDER" "$SCRATCH/err" ||
  fail "no permission: $(cat "$SCRATCH/err")"
[ "$sum" = "$(sha256sum <"$img")" ] || fail "no permission: the image changed"

# Not cleanly unmounted: the command that repairs it, then the run goes through.
image_put "$img" "" 0.mp3
python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(37); f.write(b"\x01")' "$img"
rc=0; "$KOVALIN" --image="$img" 2>"$SCRATCH/err" || rc=$?
[ "$rc" = 23 ] || fail "dirty: exit $rc: $(cat "$SCRATCH/err")"
repair="$(sed -n 's/.*To repair it: \(.*\), then run kovalin again$/\1/p' "$SCRATCH/err")"
[ "$repair" = "fsck.fat -a $img" ] || fail "dirty: the repair is not named: $(cat "$SCRATCH/err")"
$repair >/dev/null 2>&1 || true
rc=0; "$KOVALIN" --image="$img" >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
[ "$rc" = 0 ] || fail "after $repair: exit $rc: $(cat "$SCRATCH/err")"
fsck.fat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "fsck.fat: $(cat "$SCRATCH/fsck")"
echo PASS
