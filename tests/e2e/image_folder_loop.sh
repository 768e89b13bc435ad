# labels: e2e
# A folder entry that leads back to its own directory or to one that holds it: a walk
# of such a volume (--recursive, with --list and --dry-run) would never end. Each is
# refused with one line naming the folder and exit 22, and not a byte of the image is
# written: on FAT12 a folder's entry pointing at its own cluster, on FAT32 one
# pointing at the root's.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/image.sh"
need_cmd mkfs.fat mmd mcopy python3 sha256sum

# loop IMG FOLDER TARGET: the short entry of FOLDER (8.3, in the root) made to start at
# TARGET's first cluster ("self" for its own, "root" for the root's, FAT32 only).
loop() {
  python3 - "$@" <<'PY'
import struct, sys
path, folder, target = sys.argv[1:]
b = bytearray(open(path, "rb").read())
bps, = struct.unpack_from("<H", b, 11); spc = b[13]; res, = struct.unpack_from("<H", b, 14)
fats = b[16]; roots, = struct.unpack_from("<H", b, 17); fsz16, = struct.unpack_from("<H", b, 22)
fsz = fsz16 or struct.unpack_from("<I", b, 36)[0]
root_dir = (res + fats * fsz) * bps
data = root_dir + (roots * 32 + bps - 1) // bps * bps
if fsz16:
    root_bytes = roots * 32
else:
    root_cluster, = struct.unpack_from("<I", b, 44)
    root_dir = data + (root_cluster - 2) * spc * bps
    root_bytes = spc * bps
for at in range(root_dir, root_dir + root_bytes, 32):
    if b[at:at + 11] == folder.encode():
        break
else:
    sys.exit("no entry " + folder)
first = struct.unpack_from("<H", b, at + 20)[0] << 16 | struct.unpack_from("<H", b, at + 26)[0]
# Its own subfolder's entry, the first after "." and "..": made to point back at it.
sub = data + (first - 2) * spc * bps + 64
start = first if target == "self" else struct.unpack_from("<I", b, 44)[0]
struct.pack_into("<H", b, sub + 20, start >> 16)
struct.pack_into("<H", b, sub + 26, start & 0xFFFF)
open(path, "wb").write(b)
PY
}

for row in "12 self" "32 root"; do
  read -r bits target <<<"$row"
  img="$SCRATCH/fat$bits.img"
  if [ "$bits" = 32 ]; then mkfs.fat -C -F 32 -n LOOP "$img" 40000 >/dev/null; else mkfs.fat -C -F 12 -n LOOP "$img" 2000 >/dev/null; fi
  image_put "$img" "" b.mp3 /MUSIC a.mp3
  image_put "$img" MUSIC /INNER z.mp3 y.mp3
  loop "$img" "MUSIC      " "$target"
  sum="$(sha256sum <"$img")"
  for options in "--recursive --order=name" "--recursive --list" "--recursive --dry-run --order=name"; do
    rc=0
    "$KOVALIN" --image="$img" $options >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
    what="FAT$bits, $options"
    [ "$rc" = 22 ] || fail "$what: exit $rc: $(cat "$SCRATCH/err")"
    [ "$(wc -l <"$SCRATCH/err")" = 1 ] && grep -q '"/MUSIC/INNER" is its own directory or one that holds it' "$SCRATCH/err" ||
      fail "$what: stderr: $(cat "$SCRATCH/err")"
    [ "$(sha256sum <"$img")" = "$sum" ] || fail "$what: the image changed"
  done
  echo "ok: FAT$bits, a folder that leads back to $target, refused"
done
