# labels: e2e root
# A write-protected volume (a read-only btrfs mount): copying onto it and deleting from
# it give 19 through the routine's critical-error trap, with no prompt and the program
# going on; what is on the volume stays as it was.
. "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"
. "$TESTS_LIB/volumes.sh"
PROBE="$KOVALIN_BIN_DIR/filesvc_probe"
with_btrfs_loop MNT
head -c 3000 /dev/urandom >"$MNT/ONLY.DAT"
cp "$MNT/ONLY.DAT" "$SCRATCH/ORIGINAL.DAT"
mount -o remount,ro "$MNT" || skip "cannot remount btrfs read-only"
cd "$MNT"

check() {
  local label="$1" want="$2" out="$3"
  [ "$out" = "$(printf '%s\nvector=restored\nprogram_handler_calls=0' "$want")" ] ||
    fail "$label: $out"
}
out="$("$PROBE" copy ONLY.DAT COPY.DAT </dev/null 2>/dev/null)" || fail "copy: the probe did not go on"
check "copy onto the read-only volume" error=19 "$out"
out="$("$PROBE" copynew ONLY.DAT COPY.DAT </dev/null 2>/dev/null)" || fail "copynew: the probe did not go on"
check "create-new on the read-only volume" error=19 "$out"
out="$("$PROBE" delete ONLY.DAT </dev/null 2>/dev/null)" || fail "delete: the probe did not go on"
check "delete on the read-only volume" error=19 "$out"
out="$("$PROBE" rename ONLY.DAT MOVED.DAT </dev/null 2>/dev/null)" || fail "rename: the probe did not go on"
check "rename on the read-only volume" error=19 "$out"
out="$("$PROBE" exists ONLY.DAT </dev/null 2>/dev/null)"
check "exists on the read-only volume" answer=-1 "$out"

[ ! -e COPY.DAT ] && [ ! -e MOVED.DAT ] || fail "a name appeared on the read-only volume"
cmp -s ONLY.DAT "$SCRATCH/ORIGINAL.DAT" || fail "ONLY.DAT changed"
cd /
echo PASS
