# labels: e2e uml
# --unmount as root where no desktop service runs: umount(2), the image engine, mount(2)
# with the mount's own options (User-Mode Linux, the kernel's vfat). A shell inside the
# stick keeps it mounted and is named; the dry run reads the mounted stick's device and
# changes nothing; a volume that fails a check is mounted again as it was, with the
# check's exit code; a device that fails every write leaves the stick whole and mounted
# again; a write that fails once is made again; writes that keep failing once the
# journal is down leave the stick unmounted with the line that says so, and the next
# --image run completes the order from the journal; an exFAT card mounted for its user
# comes back with the same options, folders ordered. Orders read back with mtools and
# tests/lib/exfat_order.py, fsck clean after every case.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
. "$TESTS_LIB/faults.sh"
need_uml vfat
need_cmd strace python3

options="utf8,shortname=mixed,flush"
cat >"$SCRATCH/guest.sh" <<'GUEST'
. "$TESTS_LIB/faults.sh"
mounted() { grep ' /dev/ubda ' /proc/self/mountinfo | cut -d' ' -f4-; }
listing() { (cd "$MNT" && find . -printf '%p %s %T@\n' | LC_ALL=C sort); }
run() { # NAME ARGS...: kovalin's exit code, stdout and stderr under $OUT.NAME
  local name="$1" rc=0
  shift
  "$@" >"$OUT.$name.out" 2>"$OUT.$name.err" || rc=$?
  echo "$rc" >"$OUT.$name.rc"
}
case "$1" in
  first)
    mkdir Music
    for f in c.mp3 a.mp3 b.mp3 Music/3.mp3 Music/1.mp3 Music/2.mp3; do echo "$f" >"$f"; done
    sync
    mounted >"$OUT.mount-before"; listing >"$OUT.before"
    (cd "$MNT/Music" && exec sleep 60) &
    holder=$!
    sleep 0.2
    cd /
    run busy "$KOVALIN" --unmount --order=name "$MNT"
    echo "$holder" >>"$OUT.busy.rc"
    kill "$holder"; wait "$holder" 2>/dev/null
    run dry "$KOVALIN" --unmount --dry-run --order=name "$MNT/Music"
    run failing with_fault pwrite64 EIO 1+ -- "$KOVALIN" --unmount --order=name -r "$MNT"
    mounted >"$OUT.failing.mount"; listing >"$OUT.failing.after"
    run run "$KOVALIN" --unmount --order=name -r "$MNT/"
    mounted >"$OUT.run.mount"
    ;;
  second)
    for f in c.mp3 a.mp3 b.mp3; do echo "$f" >"$f"; done
    cd /
    run once with_fault pwrite64 EIO 2 -- "$KOVALIN" --unmount --order=name "$MNT"
    run kept with_fault pwrite64 EIO 2+ -- "$KOVALIN" --unmount --order=name --reverse "$MNT"
    mounted >"$OUT.kept.mount"
    # The harness unmounts what it mounted; read-only, nothing reaches the journal's volume.
    mount -o ro /dev/ubda "$MNT"
    ;;
  exfat)
    mkdir Zed Album
    for f in c.mp3 a.mp3 Album/2.mp3 Album/1.mp3; do echo "$f" >"$f"; done
    mounted >"$OUT.mount-before"
    cd /
    run exfat "$KOVALIN" --unmount --order=name --folders=first -r "$MNT"
    mounted >"$OUT.exfat.mount"
    ;;
  bad)
    echo x >a.mp3
    mounted >"$OUT.mount-before"
    cd /
    run bad "$KOVALIN" --unmount --order=name "$MNT"
    mounted >"$OUT.bad.mount"
    ;;
esac
GUEST

export OUT="$SCRATCH/first" KOVALIN
img="$SCRATCH/first.img"
make_fat_image "$img" 32 40
rc=0; UML_PASS_ENV="OUT KOVALIN" uml_run "$img" vfat "$options" "$SCRATCH/guest.sh" first || rc=$?
[ "$rc" -eq 0 ] || fail "the first guest's script failed ($rc)"
{ read -r code; read -r holder; } <"$OUT.busy.rc"
[ "$code" = 26 ] || fail "busy: exit $code: $(cat "$OUT.busy.err")"
grep -q "is in use by sleep (pid $holder, its current folder).*nothing was changed" "$OUT.busy.err" ||
  fail "busy: $(cat "$OUT.busy.err")"
[ "$(cat "$OUT.dry.rc")" = 0 ] || fail "dry run: exit $(cat "$OUT.dry.rc"): $(cat "$OUT.dry.err")"
[ "$(tr '\n' ' ' <"$OUT.dry.out")" = "1.mp3 2.mp3 3.mp3 " ] || fail "dry run: $(cat "$OUT.dry.out")"
[ ! -s "$OUT.dry.err" ] || fail "dry run: $(cat "$OUT.dry.err")"

[ "$(cat "$OUT.failing.rc")" = 57 ] || fail "failing device: exit $(cat "$OUT.failing.rc"): $(cat "$OUT.failing.err")"
[ "$(wc -l <"$OUT.failing.err")" = 1 ] || fail "failing device: not one line: $(cat "$OUT.failing.err")"
grep -q "^kovalin: /dev/ubda: .*; the stick is whole and mounted again on $SCRATCH/uml\..*/mnt$" "$OUT.failing.err" ||
  fail "failing device: $(cat "$OUT.failing.err")"
cmp -s "$OUT.before" "$OUT.failing.after" || fail "failing device: the stick changed"

[ "$(cat "$OUT.run.rc")" = 0 ] || fail "run: exit $(cat "$OUT.run.rc"): $(cat "$OUT.run.err")"
grep -q "^kovalin: /dev/ubda is ordered and mounted again on $SCRATCH/uml\..*/mnt$" "$OUT.run.err" ||
  fail "run: $(cat "$OUT.run.err")"
# The same mount, options and all, on the same point; only the mount's number is new.
for m in failing run; do
  diff "$OUT.mount-before" "$OUT.$m.mount" >&2 || fail "$m: not mounted again as it was"
done
[ "$(fat_order "$img" | tr '\n' ' ')" = "Music/ a.mp3 b.mp3 c.mp3 " ] || fail "run: the root: $(fat_order "$img")"
[ "$(fat_order "$img" Music | tr '\n' ' ')" = "1.mp3 2.mp3 3.mp3 " ] || fail "run: Music: $(fat_order "$img" Music)"
fsck.fat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "fsck.fat -n: $(cat "$SCRATCH/fsck")"

export OUT="$SCRATCH/second"
img="$SCRATCH/second.img"
make_fat_image "$img" 32 40
rc=0; UML_PASS_ENV="OUT KOVALIN" uml_run "$img" vfat "$options" "$SCRATCH/guest.sh" second || rc=$?
[ "$rc" -eq 0 ] || fail "the second guest's script failed ($rc)"
[ "$(cat "$OUT.once.rc")" = 0 ] || fail "a write failing once: exit $(cat "$OUT.once.rc"): $(cat "$OUT.once.err")"
[ "$(wc -l <"$OUT.once.err")" = 1 ] && grep -qx "kovalin: /dev/ubda is ordered and mounted again on $SCRATCH/uml\..*/mnt" "$OUT.once.err" ||
  fail "a write failing once: $(cat "$OUT.once.err")"
[ "$(cat "$OUT.kept.rc")" = 28 ] || fail "writes failing: exit $(cat "$OUT.kept.rc"): $(cat "$OUT.kept.err")"
[ "$(wc -l <"$OUT.kept.err")" = 1 ] || fail "writes failing: not one line: $(cat "$OUT.kept.err")"
grep -q "^kovalin: /dev/ubda: .*the stick is left unmounted.*kovalin --image=/dev/ubda" "$OUT.kept.err" ||
  fail "writes failing: $(cat "$OUT.kept.err")"
[ ! -s "$OUT.kept.mount" ] || fail "writes failing: the stick was mounted again"
# The next run completes the reverse order the cut one had journalled.
rc=0; "$KOVALIN" --image="$img" --order=name --reverse 2>"$SCRATCH/next.err" || rc=$?
[ "$rc" = 0 ] || fail "the next run: exit $rc: $(cat "$SCRATCH/next.err")"
grep -q 'completed the ordering that an interrupted run had begun' "$SCRATCH/next.err" ||
  fail "the next run found no journal: $(cat "$SCRATCH/next.err")"
[ "$(fat_order "$img" | tr '\n' ' ')" = "c.mp3 b.mp3 a.mp3 " ] || fail "the next run: $(fat_order "$img")"
fsck.fat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "fsck.fat -n: $(cat "$SCRATCH/fsck")"
# A volume that fails the engine's checks (its FAT copies differ, which vfat never
# reads) is refused once unmounted, and mounted again as it was.
export OUT="$SCRATCH/bad"
img="$SCRATCH/bad.img"
make_fat_image "$img" 32 40
python3 - "$img" <<'PY'
import struct, sys
with open(sys.argv[1], "r+b") as f:
    boot = f.read(512)
    reserved, fats = struct.unpack_from("<H", boot, 14)[0], boot[16]
    size = struct.unpack_from("<I", boot, 36)[0] * 512
    f.seek(reserved * 512 + 2 * size - 4)  # the last entry of the second copy
    f.write(b"\x07\x00\x00\x00")
PY
rc=0; UML_PASS_ENV="OUT KOVALIN" uml_run "$img" vfat "$options" "$SCRATCH/guest.sh" bad || rc=$?
[ "$rc" -eq 0 ] || fail "the third guest's script failed ($rc)"
[ "$(cat "$OUT.bad.rc")" = 22 ] || fail "a bad volume: exit $(cat "$OUT.bad.rc"): $(cat "$OUT.bad.err")"
[ "$(wc -l <"$OUT.bad.err")" = 1 ] && grep -q "FAT copies differ.*the stick is whole and mounted again on " "$OUT.bad.err" ||
  fail "a bad volume: $(cat "$OUT.bad.err")"
diff "$OUT.mount-before" "$OUT.bad.mount" >&2 || fail "a bad volume: not mounted again as it was"
# The kernel's exFAT, mounted as a desktop mounts a card for its user: mounted again
# with the same options, its folders ordered too.
if uml_available exfat; then
  export OUT="$SCRATCH/exfat"
  img="$SCRATCH/exfat.img"
  make_exfat_image "$img" 32
  rc=0; UML_PASS_ENV="OUT KOVALIN" uml_run "$img" exfat "uid=1000,gid=1000,iocharset=utf8" "$SCRATCH/guest.sh" exfat || rc=$?
  [ "$rc" -eq 0 ] || fail "the exFAT guest's script failed ($rc)"
  [ "$(cat "$OUT.exfat.rc")" = 0 ] || fail "exFAT: exit $(cat "$OUT.exfat.rc"): $(cat "$OUT.exfat.err")"
  diff "$OUT.mount-before" "$OUT.exfat.mount" >&2 || fail "exFAT: not mounted again as it was"
  order="$(python3 "$TESTS_LIB/exfat_order.py" "$img" | tr '\n' ' ')"
  [ "$order" = "Album/ Zed/ a.mp3 c.mp3 " ] || fail "exFAT: the root: $order"
  order="$(python3 "$TESTS_LIB/exfat_order.py" "$img" Album | tr '\n' ' ')"
  [ "$order" = "1.mp3 2.mp3 " ] || fail "exFAT: Album: $order"
  fsck.exfat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "fsck.exfat -n: $(cat "$SCRATCH/fsck")"
fi
echo ok
