# labels: e2e uml
# Power cuts in the middle of --move on a FAT32 stick with more files than a batch of
# renames (150, batches of 64), under the kernel's vfat driver in User-Mode Linux: once
# 100 files are held (pass 1) and once 100 are back (pass 2). The first batch was
# committed before the 65th rename was made, so the disk then holds at least that
# batch, and the one in flight only in part or not at all. Every file must still have
# an entry in one folder or both; the next run (after `fsck.fat -a` where it asks for
# one) brings every file home whole and in order, and `fsck.fat -n` is clean.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml
need_cmd fsck.fat mmd mcopy mdir sha256sum strace
export MTOOLS_SKIP_CHECK=1
files=150 at=100 batch=64

src="$SCRATCH/files"
mkdir "$src"
for ((i = 1; i <= files; i++)); do head -c 1024 /dev/urandom >"$src/$(printf 'F%03d.MP3' "$i")"; done
(cd "$src" && sha256sum -- * | sort -k2) >"$SCRATCH/MANIFEST"
pristine="$SCRATCH/pristine.img"
make_fat_image "$pristine" 32 40
mmd -i "$pristine" ::/WORK
mapfile -t shuffled < <(cd "$src" && ls | shuf --random-source=<(yes))
(cd "$src" && mcopy -m -i "$pristine" "${shuffled[@]}" ::/WORK/) || fail "mcopy failed"

# cut.sh held|back K: the power goes once K files are in zk_temp, or once K have left
# it. Each rename is slowed by 10 ms (strace), so that the guest's look at zk_temp
# catches the state within a few renames; the commits are the run's own.
cat >"$SCRATCH/cut.sh" <<'GUEST'
cd "$MNT/WORK" || exit 99
. "$TESTS_LIB/faults.sh"
with_fault --exec rename,renameat,renameat2 delay_exit=10000 -- \
  "$KOVALIN_BIN_DIR/kovalin" --move >/dev/null 2>&1 </dev/null &
peak=0
while kill -0 $! 2>/dev/null; do
  n=$(ls -A zk_temp 2>/dev/null | wc -l)
  [ "$n" -gt "$peak" ] && peak=$n
  if [ "$1" = held ]; then [ "$n" -ge "$2" ] && break
  else [ "$peak" -gt 0 ] && [ $((peak - n)) -ge "$2" ] && break; fi
done
cd /
GUEST
cat >"$SCRATCH/check.sh" <<'GUEST'
cd "$MNT/WORK" || exit 99
rc=0; "$KOVALIN_BIN_DIR/kovalin" >"$1.out" 2>"$1.err" </dev/null || rc=$?
echo "$rc" >"$1.rc"
sha256sum -- * 2>/dev/null | sort -k2 >"$1.sums"
cd /
GUEST

files_in() { fat_order "$1" "$2" | grep -v '/$' | grep -vx 'kovalin.map' | sort || true; }
for mode in held back; do
  img="$SCRATCH/$mode.img" out="$SCRATCH/$mode"
  cp "$pristine" "$img"
  rc=0; uml_run_cut "$img" vfat "" "$SCRATCH/cut.sh" "$mode" "$at" >/dev/null 2>"$out.harness" || rc=$?
  [ "$rc" -eq 0 ] || fail "$mode: the guest failed ($rc): $(tail -3 "$out.harness")"
  held="$(files_in "$img" WORK/zk_temp)"
  home="$(files_in "$img" WORK)"
  neither="$(comm -23 <(cut -c67- "$SCRATCH/MANIFEST") <(sort -u <(echo "$held") <(echo "$home")))"
  [ -z "$neither" ] || fail "$mode: the cut left files in neither folder: $(echo $neither)"
  both="$(comm -12 <(echo "$held") <(echo "$home") | grep -c . || true)"
  on_disk="$(echo "$held" | grep -c . || true)"
  [ "$mode" = held ] || on_disk=$((files - on_disk))
  [ "$on_disk" -ge "$batch" ] || fail "$mode: the disk holds $on_disk renames, fewer than the first batch"
  echo "$mode at $at: the disk holds $on_disk renames, $both files in both folders"
  for try in 1 2; do
    rc=0; uml_run "$img" vfat "" "$SCRATCH/check.sh" "$out" >/dev/null 2>"$out.harness" || rc=$?
    [ "$rc" -eq 0 ] || fail "$mode: the check's guest failed ($rc)"
    [ "$(cat "$out.rc")" = 72 ] && [ "$try" = 1 ] && grep -q fsck "$out.err" || break
    echo "$mode: the run asks for fsck.fat -a: $(grep -v 'needs a check first' "$out.err" | head -2 | tr '\n' ' ')"
    fsck.fat -a "$img" >/dev/null 2>&1 || true
  done
  [ "$(cat "$out.rc")" = 0 ] || fail "$mode: the next run exited $(cat "$out.rc"): $(cat "$out.err")"
  diff -q "$SCRATCH/MANIFEST" "$out.sums" >/dev/null ||
    fail "$mode: files differ after the next run: $(diff "$SCRATCH/MANIFEST" "$out.sums" | head -4)"
  [ "$(fat_order "$img" WORK | tr '\n' ' ')" = "$(cut -c67- "$SCRATCH/MANIFEST" | tr '\n' ' ')" ] ||
    fail "$mode: not in order on disk after the next run"
  # The dirty flag a cut leaves differs from the boot sector's backup until a check
  # clears it: the one complaint allowed.
  fsck.fat -n "$img" >"$out.fsck" 2>&1 || true
  complaints="$(grep -v '^fsck.fat \|^Checking we can\|^Starting check\|^Checking for\|^/.*files, .*clusters$' "$out.fsck" |
    grep -v 'differences between boot sector and its backup\|^This is mostly harmless\|^  65:01/00$\|^  Not automatically fixing this\.$\|^Leaving filesystem unchanged\|^Dirty bit is set\|Automatically removing dirty bit\|^ *$' || true)"
  [ -z "$complaints" ] || fail "$mode: fsck.fat -n: $(echo "$complaints" | head -4)"
done
echo PASS
