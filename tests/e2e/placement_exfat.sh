# exFAT through mount.exfat-fuse has the FAT drivers' hazard: a new entry set takes the
# first free run long enough for it, so a three-entry gap in front of a folder catches
# a later short name ahead of a long name that needed four. Shown first with plain
# renames out and back; then kovalin, by copy and by --move, leaves the files in table
# order, read after a fresh mount (the driver lists the newest first while mounted),
# equal to the dry run's order, with their bytes, no placeholder left, exit 0 and
# nothing on stderr.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
need_loop
need_cmd md5sum

# make_gap MNT: "abc.mp3" (three entries), a folder, then two long names (four each).
make_gap() {
  local n
  for n in abc.mp3 "Bravo Long Name Song.mp3" "Charlie Long Name.mp3"; do
    head -c $(( ${#n} * 1000 )) /dev/urandom >"$SCRATCH/$n"
  done
  cp -p "$SCRATCH/abc.mp3" "$1/"
  mkdir "$1/FOLDER"
  cp -p "$SCRATCH/Bravo Long Name Song.mp3" "$SCRATCH/Charlie Long Name.mp3" "$1/"
  # Even seconds: the copy method keeps times in DOS's two-second steps.
  touch -d @1600000000 "$1"/*.mp3
  exfat_remount "$1"
}
listed() { ls -f "$1" | grep -vx '\.\|\.\.'; }
state() { (cd "$1" && md5sum -- *.mp3 && stat -c '%n %s %Y' -- *.mp3); }

with_exfat_loop plain 32
make_gap "$plain"
( cd "$plain" && mkdir zk_temp && mv -- *.mp3 zk_temp/ &&
  for f in "Bravo Long Name Song.mp3" "Charlie Long Name.mp3" abc.mp3; do mv "zk_temp/$f" .; done && rmdir zk_temp )
exfat_remount "$plain"
[ "$(listed "$plain" | head -1)" = abc.mp3 ] || fail "the fixture shows no hazard: $(listed "$plain" | tr '\n' '|')"

expected=$'FOLDER\nBravo Long Name Song.mp3\nCharlie Long Name.mp3\nabc.mp3'
for method in copy move; do
  with_exfat_loop mnt 32
  make_gap "$mnt"
  args=()
  [ "$method" = move ] && args=(--move)
  state "$mnt" >"$SCRATCH/$method.before"
  (cd "$mnt" && "$KOVALIN" --dry-run "${args[@]}" >"$SCRATCH/$method.dry")
  rc=0
  (cd "$mnt" && "$KOVALIN" "${args[@]}" >"$SCRATCH/$method.out" 2>"$SCRATCH/$method.err") || rc=$?
  [ "$rc" = 0 ] || fail "$method: exit $rc: $(cat "$SCRATCH/$method.err")"
  [ ! -s "$SCRATCH/$method.err" ] || fail "$method: stderr: $(cat "$SCRATCH/$method.err")"
  exfat_remount "$mnt"
  [ "$(listed "$mnt")" = "$expected" ] || fail "$method: order after a fresh mount: $(listed "$mnt" | tr '\n' '|')"
  [ "$(listed "$mnt" | grep -v FOLDER)" = "$(cat "$SCRATCH/$method.dry")" ] || fail "$method: the dry run printed another order"
  state "$mnt" | diff "$SCRATCH/$method.before" - >&2 || fail "$method: files or dates changed"
  echo "ok: exFAT gap, $method"
done
echo PASS
