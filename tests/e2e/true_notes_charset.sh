# labels: e2e uml
# Each note says what happened, in words. A FAT32 stick holding "01 - 東京.mp3"
# (written by mtools, as Windows writes it) mounted under the kernel's vfat driver with
# its default character set, which shows the name as "01 - ??.mp3": `--move` cannot
# reach that file. It is named with a reason in words (no bare "DOS error" code as the
# only reason), no note says files "were copied instead" when none was copied, the
# other files are ordered, and the file keeps its bytes; exit 3; `fsck.fat -n` clean.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml
need_cmd mcopy fsck.fat

export MTOOLS_SKIP_CHECK=1
IMG="$SCRATCH/fat.img"
make_fat_image "$IMG" 32 40
for n in "03 - Osaka.mp3" "01 - 東京.mp3" "02 - Kyoto.mp3"; do head -c 5000 /dev/urandom >"$SCRATCH/$n"; done
(cd "$SCRATCH" && LC_ALL=C.UTF-8 mcopy -i "$IMG" "03 - Osaka.mp3" "01 - 東京.mp3" "02 - Kyoto.mp3" ::/)
cat >"$SCRATCH/guest.sh" <<'GUEST'
rc=0; "$KOVALIN_BIN_DIR/kovalin" --move </dev/null >/dev/null 2>"$1" || rc=$?
echo "exit=$rc"
GUEST
out="$(uml_run "$IMG" vfat "" "$SCRATCH/guest.sh" "$SCRATCH/err")" || fail "guest run failed: $out"
grep -qx 'exit=3' <<<"$out" || fail "$out: $(cat "$SCRATCH/err")"
! grep -q 'copied instead' "$SCRATCH/err" || fail "a false note: $(cat "$SCRATCH/err")"
grep -q 'keeps its place' "$SCRATCH/err" || fail "the file is not named: $(cat "$SCRATCH/err")"
! grep -q ': it failed (DOS error' "$SCRATCH/err" || fail "a reason without words: $(cat "$SCRATCH/err")"
order="$(fat_order "$IMG" | tr '\n' '|')"
# The unreachable file keeps its place; the two others come in table order around it.
grep -q '02 - Kyoto.mp3|.*03 - Osaka.mp3|' <<<"$order" || fail "the other files are not ordered: $order: $(cat "$SCRATCH/err")"
(cd "$SCRATCH" && mkdir back && cd back && LC_ALL=C.UTF-8 mcopy -n -i "$IMG" "::/01 - 東京.mp3" . && cmp -s "01 - 東京.mp3" "../01 - 東京.mp3") ||
  fail "01 - 東京.mp3 changed or is gone"
fsck.fat -n "$IMG" >"$SCRATCH/fsck.txt" 2>&1 || fail "fsck.fat: $(cat "$SCRATCH/fsck.txt")"
cat "$SCRATCH/err" >&2
echo PASS
