# labels: e2e root
# kovalin --image on exFAT: a volume with a label, long and Unicode names, folders and
# holes, written through mount.exfat-fuse on a loop device, ordered while unmounted.
# After the run a fresh mount lists (in directory order) what the dry run printed,
# every file's bytes and time are unchanged, fsck.exfat -n is clean, and each entry set
# keeps its checksum (fsck checks them). Refused with one line, their own exit codes
# and no byte written: the image while exfat-fuse has it mounted, a wrong boot region
# checksum, a wrong entry set checksum, a name longer than its name entries, a dirty
# mark. The crash test runs over every write prefix of a recursive run.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
. "$TESTS_LIB/image.sh"
need_loop
need_cmd mkfs.exfat fsck.exfat mount.exfat-fuse python3 sha256sum
[ -e /dev/fuse ] || skip "needs /dev/fuse for mount.exfat-fuse"

img="$SCRATCH/ex.img"
mnt="$SCRATCH/mnt"
mkdir -p "$mnt"
truncate -s 64M "$img"
mkfs.exfat -L CARD "$img" >/dev/null
kv_attach_loop "$img" dev
kv_exfat_fuse_mount "$dev" "$mnt" || skip "cannot mount exFAT with mount.exfat-fuse here"
add_cleanup "kv_unmount '$mnt'"
put() { head -c $((RANDOM % 9000 + 1)) /dev/urandom >"$mnt/$1"; }
for n in "zeta.mp3" "Alpha song with a long name.mp3" gone.txt "10 ten.mp3" "2 two.mp3" "Ünïcödé — 曲.txt" b.txt; do
  put "$n"
done
mkdir "$mnt/Album" "$mnt/Art"
for n in "03 c.mp3" "01 a.mp3" "A much longer name that takes four entries.mp3" "02 b.mp3"; do put "Album/$n"; done
rm "$mnt/gone.txt" "$mnt/Album/01 a.mp3"
put "Album/01 a.mp3"
touch -d @1600000000 "$mnt/b.txt"
state() { (cd "$mnt" && find . -type f -printf '%P %s %T@\n' | sort && find . -type f -exec sha256sum {} + | sort); }
state >"$SCRATCH/before"
kv_unmount "$mnt"

# Mounted (exfat-fuse on the loop device): refused, the image unchanged.
kv_exfat_fuse_mount "$dev" "$mnt"
image_mounted_refused mounted "$img" "$dev" "mounted on\|in use"
kv_unmount "$mnt"

options=(--order=name --folders=first --recursive)
sum="$(sha256sum <"$img")"
"$KOVALIN" --image="$img" --dry-run "${options[@]}" >"$SCRATCH/dry" || fail "dry run: exit $?"
[ "$sum" = "$(sha256sum <"$img")" ] || fail "the dry run changed the image"
rc=0; "$KOVALIN" --image="$img" "${options[@]}" 2>"$SCRATCH/err" || rc=$?
[ "$rc" -eq 0 ] && [ ! -s "$SCRATCH/err" ] || fail "the run: exit $rc: $(cat "$SCRATCH/err")"
fsck.exfat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "fsck.exfat: $(cat "$SCRATCH/fsck")"
kv_exfat_fuse_mount "$dev" "$mnt" || fail "cannot mount the ordered volume"
{
  echo "/:"; ls -f "$mnt" | grep -vx '\.\|\.\.' | while IFS= read -r n; do [ -d "$mnt/$n" ] && echo "$n/" || echo "$n"; done
  for d in Album Art; do echo; echo "/$d:"; ls -f "$mnt/$d" | grep -vx '\.\|\.\.' || true; done
} >"$SCRATCH/after"
diff "$SCRATCH/dry" "$SCRATCH/after" || fail "a fresh mount lists another order than the dry run printed"
grep -qx "Alpha song with a long name.mp3" "$SCRATCH/after" || fail "a long name is missing"
state | diff "$SCRATCH/before" - || fail "a file's bytes or time changed"
kv_unmount "$mnt"
cp "$img" "$SCRATCH/again.img"
"$KOVALIN" --image="$img" "${options[@]}" || fail "the second run: exit $?"
cmp -s "$img" "$SCRATCH/again.img" || fail "the second run wrote to an ordered volume"
echo "ok: ordered: $(tr '\n' '|' <"$SCRATCH/after")"

"$KOVALIN_BIN_DIR/image_crash" fsck.exfat "$SCRATCH/again.img" --order=name --reverse --recursive >"$SCRATCH/crash" ||
  fail "crash test: $(cat "$SCRATCH/crash")"
echo "exfat-recursive: $(cat "$SCRATCH/crash")"

# Refusals: each on a copy, with one line, its exit code and the image unchanged.
patch() {
  python3 - "$@" <<'PY'
import struct, sys
path, action = sys.argv[1:3]
b = bytearray(open(path, 'rb').read())
bps = 1 << b[108]; spc = 1 << b[109]
heap, = struct.unpack_from('<I', b, 88); root, = struct.unpack_from('<I', b, 96)
root_at = heap * bps + (root - 2) * spc * bps
def first_file():
    at = root_at
    while b[at] != 0x85: at += 32
    return at
if action == 'boot-checksum': b[bps * 3 + 7] ^= 0x01          # an extended boot sector
elif action == 'set-checksum': b[first_file() + 64 + 4] ^= 0x01  # a name unit
elif action == 'name-length':
    at = first_file(); b[at + 32 + 3] = 200
    s = 0
    for k in range(32 * (b[at + 1] + 1)):
        if k in (2, 3): continue
        s = ((0x8000 if s & 1 else 0) + (s >> 1) + b[at + k]) & 0xFFFF
    struct.pack_into('<H', b, at + 2, s)
elif action == 'dirty': b[106] |= 0x02
open(path, 'wb').write(b)
PY
}
row() {  # NAME CODE WORDS ACTION
  cp "$SCRATCH/again.img" "$SCRATCH/$1.img"
  patch "$SCRATCH/$1.img" "$4"
  local s rc=0
  s="$(sha256sum <"$SCRATCH/$1.img")"
  "$KOVALIN" --image="$SCRATCH/$1.img" --order=name 2>"$SCRATCH/$1.err" || rc=$?
  [ "$rc" -eq "$2" ] || fail "$1: exit $rc, not $2: $(cat "$SCRATCH/$1.err")"
  [ "$(wc -l <"$SCRATCH/$1.err")" -eq 1 ] && grep -q -- "$3" "$SCRATCH/$1.err" &&
    grep -q "fsck.exfat" "$SCRATCH/$1.err" || fail "$1: stderr: $(cat "$SCRATCH/$1.err")"
  [ "$s" = "$(sha256sum <"$SCRATCH/$1.img")" ] || fail "$1: the image changed"
  echo "ok: $1: $(cat "$SCRATCH/$1.err")"
}
row boot-checksum 22 "boot region's checksum is wrong" boot-checksum
row set-checksum 22 "entry set checksum" set-checksum
row name-length 22 "longer than its name entries" name-length
row dirty 23 "not cleanly unmounted" dirty
echo PASS
