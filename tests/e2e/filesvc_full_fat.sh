# labels: e2e uml
# A copy onto a full FAT volume under the kernel's own vfat driver (User-Mode Linux)
# fails with a non-zero code and leaves the source as it was.
. "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml
need_cmd fsck.fat mcopy mmd

IMG="$SCRATCH/full.img"
make_fat_image "$IMG" 12 2
head -c $((1200 * 1024)) /dev/urandom >"$SCRATCH/BIG.DAT"   # more than half the volume
fat_put "$IMG" "" "$SCRATCH/BIG.DAT"
MTOOLS_SKIP_CHECK=1 mmd -i "$IMG" ::/zk_temp

cat >"$SCRATCH/guest.sh" <<'GUEST'
set -u
"$KOVALIN_BIN_DIR/filesvc_probe" copy BIG.DAT 'zk_temp\BIG.DAT' 2>"$2"
echo "probe_exit=$?"
cmp -s BIG.DAT "$1" && echo source=intact || echo source=changed
GUEST
out="$(uml_run "$IMG" vfat "" "$SCRATCH/guest.sh" "$SCRATCH/BIG.DAT" "$SCRATCH/probe.err")" ||
  fail "guest run failed: $out"
# AddressSanitizer cannot map its shadow memory in the guest's address space.
if ! grep -qx 'probe_exit=0' <<<"$out" && grep -qE 'Sanitizer|ASan' "$SCRATCH/probe.err"; then
  skip "a sanitized build cannot run inside User-Mode Linux"
fi
echo "$out"
code="$(sed -nE 's/^error=(-?[0-9]+)$/\1/p' <<<"$out")"
[ -n "$code" ] && [ "$code" -ne 0 ] || fail "the copy onto the full volume gave ${code:-no code}"
grep -qx 'probe_exit=0' <<<"$out" || fail "the probe did not go on"
grep -qx 'vector=restored' <<<"$out" || fail "vector not restored"
grep -qx 'program_handler_calls=0' <<<"$out" || fail "the program's handler was entered"
grep -qx 'source=intact' <<<"$out" || fail "the source changed inside the guest"

# Read back with an independent reader: the source is whole, the volume consistent.
MTOOLS_SKIP_CHECK=1 mcopy -n -i "$IMG" ::/BIG.DAT "$SCRATCH/BACK.DAT"
cmp -s "$SCRATCH/BIG.DAT" "$SCRATCH/BACK.DAT" || fail "the source on the image differs"
fsck.fat -n "$IMG" >"$SCRATCH/fsck.txt" 2>&1 || fail "fsck.fat: $(cat "$SCRATCH/fsck.txt")"
echo PASS
