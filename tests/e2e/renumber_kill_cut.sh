# labels: e2e uml
# A renumbering (--number=prefix under --move) killed at the Nth rename for N across the
# whole run, and cut off from power at two renames, on FAT32 under the kernel's vfat
# driver and on exFAT under its exfat driver (where --move copies): after each, every
# file is whole under its old name, its new name, or held in zk_temp under its old name;
# the next run completes the renumbering (every file under its new name, nothing left in
# zk_temp, no second copy under an old name), --number=undo puts the old names back, and
# the volume's fsck is clean. RENUMBER_VOLUME picks the volume: vfat (default) or exfat.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
FS="${RENUMBER_VOLUME:-vfat}"
case "$FS" in
  vfat)
    need_uml
    need_cmd strace mcopy mmd fsck.fat md5sum
    export MTOOLS_SKIP_CHECK=1
    IMG="$SCRATCH/fat32.img"
    make_fat_image "$IMG" 32 40
    mmd -i "$IMG" ::/d
    KILL_POINTS="1 2 3 5 7 9 11 12 13 14" ;;
  exfat)
    need_uml exfat
    need_cmd strace fsck.exfat md5sum
    IMG="$SCRATCH/exfat.img"
    make_exfat_image "$IMG" 16
    KILL_POINTS="1 3 5 7 9 12 14" ;;
  *) fail "RENUMBER_VOLUME: vfat or exfat, not $FS" ;;
esac
# fsck -n, told apart from what a cut itself leaves (the dirty mark, a backup boot
# sector that differs by it).
volume_clean() {
  if [ "$FS" = exfat ]; then
    fsck.exfat -n "$IMG" >"$SCRATCH/fsck" 2>&1 || { cat "$SCRATCH/fsck"; return 1; }
    return 0
  fi
  fsck.fat -n "$IMG" >"$SCRATCH/fsck" 2>&1 || true
  grep -v '^fsck.fat \|^/.*files, .*clusters$\|differences between boot sector and its backup\|^This is mostly harmless\|^  65:01/00$\|Not automatically fixing this\|^Leaving filesystem unchanged\|^Dirty bit is set\|Automatically removing dirty bit\|^ *$' "$SCRATCH/fsck" && return 1
  return 0
}
mkdir -p "$SCRATCH/src" "$SCRATCH/state"
: >"$SCRATCH/table"
while IFS='|' read -r old new; do
  head -c 3000 /dev/urandom >"$SCRATCH/src/$old"
  [ "$FS" = exfat ] || mcopy -i "$IMG" "$SCRATCH/src/$old" "::/d/$old"
  echo "$old|$new|$(md5sum <"$SCRATCH/src/$old" | cut -c1-32)" >>"$SCRATCH/table"
done <<'NAMES'
Track 10.mp3|004 Track 10.mp3
Zed.mp3|005 Zed.mp3
07 - Intro.mp3|001 Intro.mp3
Track 2.mp3|003 Track 2.mp3
b.ogg|002 b.ogg
NAMES
export TABLE="$SCRATCH/table" XDG_STATE_HOME="$SCRATCH/state" KILL_POINTS UML_PASS_ENV="TABLE XDG_STATE_HOME KILL_POINTS"

# The checks, sourced by each guest script, in the folder.
cat >"$SCRATCH/checks.sh" <<'GUEST'
K="$KOVALIN_BIN_DIR/kovalin"
sum_is() { [ -f "$1" ] && [ "$(md5sum <"$1" | cut -c1-32)" = "$2" ]; }
# Every file whole under its old name, its new one, or held under its old one.
each_somewhere() {
  while IFS='|' read -r old new sum; do
    sum_is "$old" "$sum" || sum_is "$new" "$sum" || sum_is "zk_temp/$old" "$sum" ||
      { echo "$1: $old is under neither name: $(ls -A | tr '\n' '|') zk_temp: $(ls -A zk_temp 2>/dev/null | tr '\n' '|')"; return 1; }
  done <"$TABLE"
}
# Every file whole under the names of column 1 (old) or 2 (new), and nothing else.
all_named() {
  local want=0
  while IFS='|' read -r old new sum; do
    if [ "$1" = 1 ]; then name="$old"; else name="$new"; fi
    sum_is "$name" "$sum" || { echo "$2: $name missing: $(ls -A | tr '\n' '|')"; return 1; }
    want=$((want + 1))
  done <"$TABLE"
  [ "$(ls -A | wc -l)" = "$want" ] || { echo "$2: more is left: $(ls -A | tr '\n' '|')"; return 1; }
}
renumber() { "$K" --move --order=natural --number=prefix . </dev/null >/dev/null 2>>"$ERR"; }
undo() { "$K" --move --number=undo . </dev/null >/dev/null 2>>"$ERR"; }
GUEST

cat >"$SCRATCH/kill.sh" <<'GUEST'
set -u
. "$1"; ERR="$2"
. "$TESTS_LIB/faults.sh"
# On exFAT the files are written by the kernel's driver, in the guest.
mkdir -p "$MNT/d"; [ -n "$(ls -A "$MNT/d")" ] || { cp "$(dirname "$TABLE")"/src/* "$MNT/d/"; sync; }
cd "$MNT/d"
for n in $KILL_POINTS; do
  rc=0; with_fault --quiet rename,renameat,renameat2 SIGKILL "$n" -- "$K" --move --order=natural --number=prefix . \
    </dev/null >/dev/null 2>>"$ERR" || rc=$?
  each_somewhere "killed at rename $n (exit $rc)" || exit 1
  renumber || { echo "the run after the kill at rename $n failed"; exit 1; }
  all_named 2 "after the kill at rename $n" || exit 1
  undo || { echo "undo after the kill at rename $n failed"; exit 1; }
  all_named 1 "undone after the kill at rename $n" || exit 1
done
echo swept
GUEST
rc=0; out="$(uml_run "$IMG" "$FS" "" "$SCRATCH/kill.sh" "$SCRATCH/checks.sh" "$SCRATCH/kill.err")" || rc=$?
[ "$rc" = 0 ] && [ "$out" = swept ] || fail "kill sweep: $out $(grep -v Killed "$SCRATCH/kill.err" | tail -6)"
out="$(volume_clean)" || fail "fsck after the kills: $out"

# A cut: the run waits in the Nth rename when the power goes.
cat >"$SCRATCH/cut.sh" <<'GUEST'
. "$1"; ERR="$2"
. "$TESTS_LIB/faults.sh"
cd "$MNT/d"
with_fault --quiet rename,renameat,renameat2 delay_enter=20000000 "$3" -- "$K" --move --order=natural \
  --number=prefix . </dev/null >/dev/null 2>>"$ERR" &
sleep 2
echo cut
GUEST
cat >"$SCRATCH/after.sh" <<'GUEST'
. "$1"; ERR="$2"
cd "$MNT/d"
each_somewhere "cut at rename $3" || exit 1
renumber || { echo "the run after the cut at rename $3 failed"; exit 1; }
all_named 2 "after the cut at rename $3" || exit 1
undo || { echo "undo after the cut at rename $3 failed"; exit 1; }
all_named 1 "undone after the cut at rename $3" || exit 1
echo completed
GUEST
for n in 5 10; do
  out="$(uml_run_cut "$IMG" "$FS" "" "$SCRATCH/cut.sh" "$SCRATCH/checks.sh" "$SCRATCH/cut.err" "$n")" ||
    fail "cut at rename $n: $out"
  rc=0; out="$(uml_run "$IMG" "$FS" "" "$SCRATCH/after.sh" "$SCRATCH/checks.sh" "$SCRATCH/after.err" "$n")" || rc=$?
  [ "$rc" = 0 ] && [ "$out" = completed ] || fail "after the cut at rename $n: $out $(cat "$SCRATCH/after.err")"
  out="$(volume_clean)" || fail "fsck -n after the cut at rename $n: $out"
done
echo PASS
