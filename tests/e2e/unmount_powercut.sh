# labels: e2e uml
# Power cuts over --unmount (root's way, the kernel's vfat in User-Mode Linux): the run
# is held as it enters its first, second and third write to the device and its first
# and second flush, and the guest's power is cut while it waits there with the device
# open, so the stick holds what one pulled at that instant holds (what was written but
# not flushed is lost); once more as --eject says the stick can be pulled. After each
# cut the next run completes the order (after --eject it has nothing left to write),
# every file is there with its size, and fsck.fat is clean.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml vfat
need_cmd strace

cat >"$SCRATCH/guest.sh" <<'GUEST'
. "$TESTS_LIB/faults.sh"
cd /
args="--unmount --order=name --reverse --recursive $MNT"
if [ "$1" = eject ]; then
  "$KOVALIN" --eject ${args#--unmount} 2>"$OUT.err"
  echo $? >"$OUT.rc"
else
  # The script's end cuts the power; the run waits at the call until then.
  with_fault --own "$1" delay_enter=30000000 "$2" -- "$KOVALIN" $args 2>"$OUT.err" &
  sleep 1
fi
GUEST

mkdir -p "$SCRATCH/files"
names=()
for n in 07 03 11 01 09 05 12 02 08 04 10 06; do
  f="$SCRATCH/files/Track $n with a long name.mp3"
  head -c $((10#$n * 700)) /dev/urandom >"$f"
  names+=("$f")
done
fresh() {
  make_fat_image "$1" 16 16 -s 1
  MTOOLS_SKIP_CHECK=1 mmd -i "$1" ::/Album
  fat_put "$1" "" "${names[@]:0:6}"
  fat_put "$1" Album "${names[@]:6}"
}
contents() { # every file with its size, in name order
  MTOOLS_SKIP_CHECK=1 mdir -a -/ -i "$1" ::/ 2>/dev/null | grep -i 'mp3' | awk '{ print $(NF), $3 }' | LC_ALL=C sort
}
listed() { fat_order "$1" "${2:-}" | grep -v '/$' | tr '\n' '|'; }

fresh "$SCRATCH/base.img"
contents "$SCRATCH/base.img" >"$SCRATCH/base.contents"
"$KOVALIN" --image="$SCRATCH/base.img" --order=name --reverse --recursive
want_root="$(listed "$SCRATCH/base.img")"; want_album="$(listed "$SCRATCH/base.img" Album)"

export KOVALIN
completed=()
for point in "pwrite64 1" "pwrite64 2" "pwrite64 3" "fdatasync 1" "fdatasync 2" "eject -"; do
  read -r call when <<<"$point"
  img="$SCRATCH/cut.img"
  fresh "$img"
  export OUT="$SCRATCH/cut"
  rm -f "$OUT.rc"
  rc=0; UML_PASS_ENV="OUT KOVALIN" uml_run_cut "$img" vfat "utf8" "$SCRATCH/guest.sh" "$call" "$when" || rc=$?
  [ "$rc" -eq 0 ] || fail "$point: the guest's script failed ($rc)"
  if [ "$call" = eject ]; then
    [ "$(cat "$OUT.rc")" = 0 ] || fail "$point: exit $(cat "$OUT.rc"): $(cat "$OUT.err")"
    grep -q 'the stick can be pulled' "$OUT.err" || fail "$point: $(cat "$OUT.err")"
    [ "$(listed "$img")" = "$want_root" ] || fail "$point: the root as pulled: $(listed "$img")"
  else
    [ ! -e "$OUT.rc" ] || fail "$point: the run ended before the cut: $(cat "$OUT.err")"
  fi
  rc=0; "$KOVALIN" --image="$img" --order=name --reverse --recursive 2>"$SCRATCH/next.err" || rc=$?
  [ "$rc" = 0 ] || fail "$point: the next run: exit $rc: $(cat "$SCRATCH/next.err")"
  [ "$(listed "$img")" = "$want_root" ] || fail "$point: the root after the next run: $(listed "$img")"
  [ "$(listed "$img" Album)" = "$want_album" ] || fail "$point: Album after the next run: $(listed "$img" Album)"
  contents "$img" | diff "$SCRATCH/base.contents" - >&2 || fail "$point: files lost or changed"
  fsck.fat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "$point: fsck.fat -n: $(cat "$SCRATCH/fsck")"
  grep -q 'completed the ordering' "$SCRATCH/next.err" && completed+=("$point")
  echo "ok: $point"
done
# A cut between the journal's flush and the directories' is one the journal completes.
[ "${#completed[@]}" -gt 0 ] || fail "no cut left a journal to complete"
echo "completed from the journal after: ${completed[*]}"
