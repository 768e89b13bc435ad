# labels: e2e root
# exFAT through mount.exfat-fuse has the FAT drivers' hazard: a new entry set takes the
# first free run long enough for it, so a three-entry gap in front of a folder catches
# a later short name ahead of a long name that needed four. Shown first with plain
# renames out and back; then kovalin, by copy and by --move, leaves the files in table
# order, read after a fresh mount (the driver lists the newest first while mounted),
# equal to the dry run's order, with their bytes, no placeholder left, exit 0 and
# nothing on stderr, also when a signal interrupts its reads of the device.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
. "$TESTS_LIB/faults.sh"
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

# A signal that interrupts the reads of the device (every other one fails with EINTR)
# changes nothing: each read is made again, and the gap is filled as before.
if command -v strace >/dev/null; then
  with_exfat_loop interrupted 32
  make_gap "$interrupted"
  rc=0
  (cd "$interrupted" && with_fault --log "$SCRATCH/eintr.trace" --path "${KV_LOOP_OF[$interrupted]}" \
    pread64 EINTR 2+2 -- "$KOVALIN" >/dev/null 2>"$SCRATCH/eintr.err") || rc=$?
  grep -q 'EINTR.*INJECTED' "$SCRATCH/eintr.trace" || fail "interrupted: no read of the device was interrupted"
  [ "$rc" = 0 ] || fail "interrupted: exit $rc: $(cat "$SCRATCH/eintr.err")"
  [ ! -s "$SCRATCH/eintr.err" ] || fail "interrupted: stderr: $(cat "$SCRATCH/eintr.err")"
  exfat_remount "$interrupted"
  [ "$(listed "$interrupted")" = "$expected" ] || fail "interrupted: order: $(listed "$interrupted" | tr '\n' '|')"
  echo "ok: exFAT, interrupted reads of the device"
fi

# A file that someone puts under a placeholder's name while the run goes on (the
# placeholder deleted, a file of their own made in its place) is theirs: the run keeps
# it and says so, and does not end 0. Each rename is slowed to leave the time for it.
if command -v strace >/dev/null; then
  with_exfat_loop replaced 32
  make_gap "$replaced"
  ( cd "$replaced"
    for _ in $(seq 400); do
      if [ -e ZK000001.KVS ]; then rm ZK000001.KVS && echo "notes of mine" >ZK000001.KVS; exit 0; fi
      sleep 0.02
    done ) &
  watcher=$!
  rc=0
  (cd "$replaced" && with_fault renameat,renameat2 delay_exit=700000 -- \
    "$KOVALIN" >/dev/null 2>"$SCRATCH/replaced.err") || rc=$?
  wait "$watcher" || fail "replaced: the run made no placeholder"
  [ "$(cat "$replaced/ZK000001.KVS" 2>/dev/null)" = "notes of mine" ] || fail "replaced: the file put in the placeholder's place is gone"
  grep -qx "kovalin: ZK000001.KVS is kept: it cannot be shown to be the placeholder this run wrote" "$SCRATCH/replaced.err" ||
    fail "replaced: not said: $(cat "$SCRATCH/replaced.err")"
  [ "$rc" = 3 ] || fail "replaced: exit $rc: $(cat "$SCRATCH/replaced.err")"
  for n in abc.mp3 "Bravo Long Name Song.mp3" "Charlie Long Name.mp3"; do
    cmp -s "$SCRATCH/$n" "$replaced/$n" || fail "replaced: $n changed"
  done
  echo "ok: exFAT, a file put in a placeholder's place is kept"
fi

# A placeholder that cannot be deleted at the end is named with what it is, and the run
# does not end 0; no later run takes it for its own, and the user may delete it.
if command -v strace >/dev/null; then
  with_exfat_loop undeleted 32
  make_gap "$undeleted"
  rc=0
  (cd "$undeleted" && with_fault --path ZK000001.KVS unlinkat EIO -- \
    "$KOVALIN" >/dev/null 2>"$SCRATCH/undeleted.err") || rc=$?
  [ "$rc" = 3 ] || fail "undeleted: exit $rc: $(cat "$SCRATCH/undeleted.err")"
  # EIO is DOS error 31, the general failure.
  grep -qx "kovalin: the placeholder ZK000001.KVS could not be deleted (DOS error 31); it holds nothing of yours and may be deleted" \
    "$SCRATCH/undeleted.err" || fail "undeleted: not said: $(cat "$SCRATCH/undeleted.err")"
  [ -e "$undeleted/ZK000001.KVS" ] || fail "undeleted: the placeholder is gone after all"
  echo "ok: exFAT, a placeholder that cannot be deleted is named"
fi

# A user who may not read the device (a stick mounted for a desktop user): the places of
# the entries cannot be known, so the run says before it moves anything that gaps cannot
# be filled, loses nothing, and ends 10, not 0, with one line that says the order could
# not be checked and names the unmounted way.
if command -v setpriv >/dev/null; then
  with_exfat_loop shared 32
  make_gap "$shared"
  dev="${KV_LOOP_OF[$shared]}"
  kv_unmount "$shared"
  kv_exfat_fuse_mount -o allow_other,uid=65534,gid=65534 "$dev" "$shared" ||
    skip "mount.exfat-fuse cannot mount for another user here"
  # The way down to the mount point is open to the user; the device is not.
  p="$shared"
  while [ "$p" != "$SCRATCH" ] && [ "$p" != / ]; do p="$(dirname "$p")"; chmod o+x "$p"; done
  ! setpriv --reuid=65534 --regid=65534 --clear-groups test -r "$dev" || fail "the user may read the loop device"
  state "$shared" >"$SCRATCH/user.before"
  rc=0
  (cd "$shared" && setpriv --reuid=65534 --regid=65534 --clear-groups "$KOVALIN" --move \
    >"$SCRATCH/user.out" 2>"$SCRATCH/user.err") || rc=$?
  [ "$rc" = 10 ] || fail "as a user: exit $rc, not 10: $(cat "$SCRATCH/user.err")"
  [ "$(tail -n 1 "$SCRATCH/user.err")" = "kovalin: the order on disk cannot be checked: this driver lists the newest files first while the volume is mounted and the places of the entries could not be read, so some files may stand out of order; for the exact order run kovalin --unmount $shared (or, unmounted, kovalin --image=$dev as a user who may read it)" ] ||
    fail "as a user: the last line is $(tail -n 1 "$SCRATCH/user.err")"
  grep -q "the order of 1 folder could not be checked, see above" "$SCRATCH/user.out" ||
    fail "as a user: the summary is $(tail -n 1 "$SCRATCH/user.out")"
  [ "$(grep -c "^kovalin: the places of this directory's entries cannot be read (no read access to $dev): where folders or deleted entries lie between the files, some may land out of order$" \
    "$SCRATCH/user.err")" = 1 ] || fail "as a user: not told once that gaps cannot be filled: $(cat "$SCRATCH/user.err")"
  ! grep -q "keeps an order of its own\|the order is set on disk" "$SCRATCH/user.err" || fail "as a user: a claim it cannot make: $(cat "$SCRATCH/user.err")"
  state "$shared" | diff "$SCRATCH/user.before" - >&2 || fail "as a user: files or dates changed"
  echo "ok: exFAT, device unreadable: said before moving"
fi
echo PASS
