# labels: e2e uml
# On FAT a copy's commit first writes its data and the whole volume, so that the table
# reaches the medium before the entry that points into it. When that first step fails,
# the copy is not on the disk as it must be: its source is never deleted. Run under the
# kernel's own vfat driver (User-Mode Linux) with every sync_file_range failing; each
# file keeps its place with its bytes, the order on disk is unchanged and the volume
# is consistent.
. "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml
need_cmd strace fsck.fat mcopy cmp

IMG="$SCRATCH/fat.img"
make_fat_image "$IMG" 32 40
names=(zebra.mp3 apple.mp3 mango.mp3 kiwi.mp3)
for n in "${names[@]}"; do head -c 7000 /dev/urandom >"$SCRATCH/$n"; done
fat_put "$IMG" "" "${names[@]/#/$SCRATCH/}"
fat_order "$IMG" >"$SCRATCH/order.before"

cat >"$SCRATCH/guest.sh" <<'GUEST'
set -u
rc=0
. "$TESTS_LIB/faults.sh"
with_fault sync_file_range EIO -- "$KOVALIN_BIN_DIR/kovalin" </dev/null >/dev/null 2>"$1" || rc=$?
echo "exit=$rc"
GUEST
out="$(uml_run "$IMG" vfat "" "$SCRATCH/guest.sh" "$SCRATCH/run.err")" || fail "guest run failed: $out"
if grep -qE 'Sanitizer|ASan' "$SCRATCH/run.err"; then
  skip "a sanitized build cannot run inside User-Mode Linux"
fi
# The run completes with files that kept their place: its own exit code, 3.
grep -qx 'exit=3' <<<"$out" || fail "failing first step of the commit: $out: $(cat "$SCRATCH/run.err")"
grep -q 'keeps its place' "$SCRATCH/run.err" || fail "stderr does not say so: $(cat "$SCRATCH/run.err")"

# Read back with an independent reader: every file whole, where it was, nothing left.
fat_order "$IMG" >"$SCRATCH/order.after"
cmp -s "$SCRATCH/order.before" "$SCRATCH/order.after" ||
  fail "the order on disk changed: $(tr '\n' ' ' <"$SCRATCH/order.after")"
for n in "${names[@]}"; do
  MTOOLS_SKIP_CHECK=1 mcopy -n -i "$IMG" "::/$n" "$SCRATCH/back.$n" || fail "$n is gone"
  cmp -s "$SCRATCH/$n" "$SCRATCH/back.$n" || fail "$n changed"
done
fsck.fat -n "$IMG" >"$SCRATCH/fsck.txt" 2>&1 || fail "fsck.fat: $(cat "$SCRATCH/fsck.txt")"
echo PASS
