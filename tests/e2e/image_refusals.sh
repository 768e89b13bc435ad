# labels: e2e root
# kovalin --image refuses what it must not touch, one table row per fault: each with
# one line on stderr that names it, its own exit code, and not one byte of the image
# written. Bad boot sector fields, FAT copies that differ, broken and looping chains,
# long names with a wrong checksum or order or without their short entry, a name too
# long, a dirty mark (boot sector and FAT), no FAT at all, a partition that is not
# there, no free room for the journal, and (as root) the image or its loop device
# while mounted. Finally an ordinary user orders an image file they can write.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/image.sh"
need_cmd mkfs.fat mcopy mmd python3 sha256sum

# The volume every row starts from: FAT16 with long names, a folder and a file of
# several clusters.
base="$SCRATCH/base.img"
mkfs.fat -C -F 16 -n BASE "$base" 20000 >/dev/null
image_put "$base" "" "zz long name.mp3" b.txt /Sub "A long name.mp3"
head -c 20000 /dev/urandom >"$SCRATCH/big.bin"
mcopy -i "$base" "$SCRATCH/big.bin" ::/

# patch IMG ACTION...: changes the image as the row says (tests/e2e/image_refusals.sh
# knows FAT16 only).
patch() {
  python3 - "$@" <<'PY'
import struct, sys
path, action, *args = sys.argv[1:]
b = bytearray(open(path, 'rb').read())
bps, = struct.unpack_from('<H', b, 11); spc = b[13]; res, = struct.unpack_from('<H', b, 14)
fats = b[16]; roots, = struct.unpack_from('<H', b, 17); fsz, = struct.unpack_from('<H', b, 22)
fat = res * bps; root = fat + fats * fsz * bps
def entry(short):  # the root entry of an 8.3 name ("BIG     BIN")
    for k in range(roots):
        at = root + 32 * k
        if b[at:at + 11] == short.encode(): return at
    sys.exit('no entry ' + short)
def lfn_of(short):  # the long-name entries before it
    at = entry(short); runs = []
    while b[at - 32 + 11] == 0x0F: at -= 32; runs.append(at)
    return runs  # nearest first
def set_fat(cluster, value):
    for c in range(fats): struct.pack_into('<H', b, fat + c * fsz * bps + 2 * cluster, value)
if action == 'u8': b[int(args[0])] = int(args[1], 0)
elif action == 'u16': struct.pack_into('<H', b, int(args[0]), int(args[1], 0))
elif action == 'fat2':  b[fat + fsz * bps + 6] ^= 0x01
elif action == 'loop':
    start, = struct.unpack_from('<H', b, entry('BIG     BIN') + 26); set_fat(start + 1, start)
elif action == 'no-end':
    start, = struct.unpack_from('<H', b, entry('BIG     BIN') + 26); set_fat(start + 1, 0)
elif action == 'lfn-checksum': b[lfn_of(args[0])[0] + 13] ^= 0xFF
elif action == 'lfn-order': b[lfn_of(args[0])[0]] = 3
elif action == 'lfn-orphan': b[entry(args[0])] = 0xE5
elif action == 'lfn-long': b[lfn_of(args[0])[-1]] = 0x40 | 21
elif action == 'fat1-dirty':
    for c in range(fats): struct.pack_into('<H', b, fat + c * fsz * bps + 2, 0x7FFF)
else: sys.exit('unknown action ' + action)
open(path, 'wb').write(b)
PY
}

short_of() {  # the 8.3 entry name mtools gave a long name, as 11 bytes
  python3 - "$base" "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
bps, = struct.unpack_from('<H', b, 11); res, = struct.unpack_from('<H', b, 14)
fats = b[16]; roots, = struct.unpack_from('<H', b, 17); fsz, = struct.unpack_from('<H', b, 22)
root = (res + fats * fsz) * bps
want = sys.argv[2]
for k in range(1, roots):
    at = root + 32 * k
    if b[at + 11] == 0x0F or b[at] in (0, 0xE5): continue
    # the long name of this short entry
    name, j = '', at - 32
    while j >= root and b[j + 11] == 0x0F:
        e = b[j:j + 32]
        name += (e[1:11] + e[14:26] + e[28:32]).decode('utf-16-le', 'replace')
        j -= 32
    if name.split('\x00')[0] == want: print(b[at:at + 11].decode()); break
PY
}
lfn_short="$(short_of "A long name.mp3")"
[ -n "$lfn_short" ] || fail "the long name's short entry is not found"

# row NAME EXPECTED_CODE WORDS SETUP...: a copy of the base changed by SETUP, then run.
row() {
  local name="$1" code="$2" words="$3"
  shift 3
  local img="$SCRATCH/$name.img"
  cp "$base" "$img"
  "$@" "$img"
  local sum rc=0
  sum="$(sha256sum <"$img")"
  "$KOVALIN" --image="$img" --order=name >"$SCRATCH/$name.out" 2>"$SCRATCH/$name.err" || rc=$?
  [ "$rc" -eq "$code" ] || fail "$name: exit $rc, not $code: $(cat "$SCRATCH/$name.err")"
  [ "$(wc -l <"$SCRATCH/$name.err")" -eq 1 ] || fail "$name: not one line on stderr: $(cat "$SCRATCH/$name.err")"
  grep -q -- "$words" "$SCRATCH/$name.err" || fail "$name: stderr does not say '$words': $(cat "$SCRATCH/$name.err")"
  grep -q "nothing was written" "$SCRATCH/$name.err" || fail "$name: stderr does not say nothing was written"
  [ "$sum" = "$(sha256sum <"$img")" ] || fail "$name: the image changed"
  echo "ok: $name: $(cat "$SCRATCH/$name.err")"
}
patched() { local img="${*: -1}"; patch "$img" "${@:1:$#-1}"; }
as_is() { :; }
zeros() { head -c 1048576 /dev/zero >"$1"; }
halved() { truncate -s $((20000 * 512)) "$1"; }

row not-a-volume 21 "holds no FAT or exFAT volume" zeros
row sector-size 22 "sector size (768 bytes)" patched u16 11 768
row cluster-size 22 "cluster size (3 sectors)" patched u8 13 3
row reserved 22 "reserved sector count is 0" patched u16 14 0
row fat-count 22 "FAT count (3)" patched u8 16 3
row fat-size 22 "FAT size (1 sectors)" patched u16 22 1
row root-entries 22 "root entry count (17)" patched u16 17 17
row total-size 22 "total size" halved
row fat-copies 22 "FAT copies differ" patched fat2
row loop 22 "loops" patched loop
row no-end 22 "free cluster without an end of chain" patched no-end
row lfn-checksum 22 "checksum" patched lfn-checksum "$lfn_short"
row lfn-order 22 "out of order" patched lfn-order "$lfn_short"
row lfn-orphan 22 "has no short entry" patched lfn-orphan "$lfn_short"
row name-too-long 22 "too long" patched lfn-long "$lfn_short"
row dirty-boot 23 "not cleanly unmounted" patched u8 37 1
row dirty-fat 23 "not cleanly unmounted" patched fat1-dirty
grep -q "fsck.fat" "$SCRATCH/loop.err" || fail "a failed check does not suggest fsck.fat"

# No free room for the journal: a floppy whose clusters are all taken.
full="$SCRATCH/full.img"
mkfs.fat -C -F 12 "$full" 360 >/dev/null
image_put "$full" "" b.txt a.txt
free=$(mdir -i "$full" ::/ | sed -nE 's/^ +([0-9 ]+) bytes free.*/\1/p' | tr -d ' ')
head -c "$free" /dev/urandom >"$SCRATCH/filler"
mcopy -i "$full" "$SCRATCH/filler" ::/
cp "$full" "$base"
row no-journal-room 24 "hold the journal of a directory" as_is

# A partition that is not there, and a folder that is not there.
rc=0; "$KOVALIN" --image="$full" --partition=2 2>"$SCRATCH/p.err" || rc=$?
[ "$rc" -eq 2 ] && grep -q "no partition table" "$SCRATCH/p.err" || fail "--partition=2: exit $rc: $(cat "$SCRATCH/p.err")"
rc=0; "$KOVALIN" --image="$full" /nowhere 2>"$SCRATCH/f.err" || rc=$?
[ "$rc" -eq 2 ] && grep -q 'no folder "/nowhere"' "$SCRATCH/f.err" || fail "/nowhere: exit $rc: $(cat "$SCRATCH/f.err")"

# Mounted: the image through its loop device, and the loop device itself.
if [ "$(id -u)" -eq 0 ] && losetup -f >/dev/null 2>&1 && [ -e /dev/loop-control ]; then
  img="$SCRATCH/mounted.img"
  mkfs.fat -C -F 16 "$img" 20000 >/dev/null
  image_put "$img" "" b.txt a.txt
  loop="$(losetup -f --show "$img")"
  add_cleanup "losetup -d '$loop'"
  mkdir -p "$SCRATCH/mnt"
  if mount -t vfat "$loop" "$SCRATCH/mnt" 2>/dev/null; then
    add_cleanup "umount '$SCRATCH/mnt'"
    for target in "$img" "$loop"; do
      image_mounted_refused "mounted $target" "$img" "$target" "mounted on"
    done
    umount "$SCRATCH/mnt"
  else
    echo "note: vfat cannot be mounted here; the mounted rows are left out"
  fi
  # Unmounted, the loop device is ordered like the file.
  "$KOVALIN" --image="$loop" --order=name || fail "the unmounted loop device: exit $?"
  [ "$(image_order "$img" | tr '\n' ' ')" = "a.txt b.txt " ] || fail "the loop device was not ordered"
fi

# An ordinary user orders an image file they can write.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  mkdir -p "$SCRATCH/user" && chmod 755 "$SCRATCH" "$SCRATCH/user"
  img="$SCRATCH/user/own.img"
  mkfs.fat -C -F 12 "$img" 1440 >/dev/null
  image_put "$img" "" b.txt c.txt a.txt
  chown 65534:65534 "$img"
  setpriv --reuid=65534 --regid=65534 --clear-groups "$KOVALIN" --image="$img" --order=name ||
    fail "an ordinary user's run: exit $?"
  [ "$(image_order "$img" | tr '\n' ' ')" = "a.txt b.txt c.txt " ] || fail "the user's image was not ordered"
  echo "ok: an ordinary user ordered their image"
fi
echo PASS
