#!/usr/bin/env bash
# labels: e2e uml campaign
# Full volume: a small FAT16 image (512-byte clusters) under the kernel's vfat driver,
# filled around a directory of small files and one big file BIG that sorts first. A run
# that could not finish (BIG's copy, the list file or zk_temp would not fit) is refused
# before it moves anything, with the room to free:
#   no room twice  the free space is less than BIG: refused (exit 8), BIG named, nothing
#                  moved;
#   room once      the free space fits BIG but not BIG with zk_temp and the list file:
#                  refused twice alike; once there is room, the run orders everything;
#   no room        not a cluster free: refused, nothing moved, no zk_temp left.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
. "$(dirname "$0")/lib.sh"
need_uml
[ -x "$KOVALIN" ] || fail "no kovalin in $KOVALIN_BIN_DIR"

fixture="$SCRATCH/fixture"
mkdir -p "$fixture/files"
head -c $((3 * 1024 * 1024 + 777)) /dev/urandom >"$fixture/files/AAA big file.bin"
touch -d @1500000000 "$fixture/files/AAA big file.bin"
for i in $(seq 20 -1 1); do
  f="$fixture/files/$(printf 'track %02d - a longer name.mp3' "$i")"
  head -c $((i * 1500)) /dev/urandom >"$f"
  touch -d "@$((1400000000 + i * 2))" "$f"
done
ls -f "$fixture/files" | grep -vx '\.\|\.\.' >"$fixture/ORDER"
campaign_manifest "$fixture/files" >"$fixture/MANIFEST"
LC_ALL=C sort "$fixture/ORDER" >"$fixture/SORTED"
results="$SCRATCH/results"
mkdir -p "$results"

guest="$SCRATCH/guest.sh"
cat >"$guest" <<'GUEST'
[ -e /dev/fd ] || ln -s /proc/self/fd /dev/fd
. "$TESTS_LIB/common.sh"
. "$CAMPAIGN_LIB"
work="$MNT/WORK"
big="AAA big file.bin"
# fill_to CLUSTERS: leaves exactly CLUSTERS free clusters (the filler lives in FILL).
fill_to() {
  rm -rf "$MNT/FILL"; mkdir "$MNT/FILL"; sync
  local avail size
  read -r avail size < <(stat -f -c '%a %S' "$MNT")
  if [ "$1" -eq 0 ]; then
    dd if=/dev/zero of="$MNT/FILL/filler" bs=512 2>/dev/null || true
  else
    head -c $(( (avail - $1) * size )) /dev/zero >"$MNT/FILL/filler"
  fi
  sync
  read -r avail size < <(stat -f -c '%a %S' "$MNT")
  echo "free clusters: $avail of $size bytes" >&2
}
run() {
  CAMPAIGN_CHILD_MODE=pass campaign_run "$RESULTS" "$work" "$RESULTS/$1" --
  echo "$CAMPAIGN_RC" >"$RESULTS/$1.rc"
  campaign_snapshot "$work" "$RESULTS/$1.snap"
  ls -f "$work" | grep -vx '\.\|\.\.' >"$RESULTS/$1.order"
}
big_clusters=$(( ($(stat -c %s "$FIXTURE/files/$big") + 511) / 512 ))

# no room twice
campaign_restore "$FIXTURE" "$work"
fill_to $(( big_clusters / 2 ))
run twice

# room once: BIG fits while zk_temp holds one cluster, not after it grew by several.
campaign_restore "$FIXTURE" "$work"
fill_to $(( big_clusters + 4 ))
run once
run once-again
rm -rf "$MNT/FILL"
run once-room

# no room
campaign_restore "$FIXTURE" "$work"
campaign_snapshot "$work" "$RESULTS/none.before"
ls -f "$work" | grep -vx '\.\|\.\.' >"$RESULTS/none.before.order"
fill_to 0
run none
rm -rf "$MNT/FILL"
GUEST

make_fat_image "$SCRATCH/full.img" 16 16 -s 1
FIXTURE="$fixture" RESULTS="$results" CAMPAIGN_LIB="$CAMPAIGN_DIR/lib.sh" UML_PASS_ENV="FIXTURE RESULTS CAMPAIGN_LIB" \
  UML_TIMEOUT=300 uml_run "$SCRATCH/full.img" vfat "" "$guest" >&2 || fail "the guest did not finish"

tried=0 kept=0 clean=0 status=0
check() {  # LABEL KEPT OK
  tried=$((tried + 1)); [ "$2" = 1 ] && kept=$((kept + 1))
  if [ "$3" = 1 ]; then clean=$((clean + 1)); else echo "FAILED: $1" >&2; status=1; fi
}
big="AAA big file.bin"
rc() { cat "$results/$1.rc"; }

# A refusal: exit 8, the room to free named, the directory as it was and no zk_temp.
refused() {  # LABEL RUN BEFORE_ORDER
  local ok=0
  [ "$(rc "$2")" = 8 ] || { echo "$1: exit $(rc "$2"), not 8: $(cat "$results/$2.out" "$results/$2.err")" >&2; ok=1; }
  grep -q 'too full .* free at least [0-9]* bytes' "$results/$2.err" ||
    { echo "$1: no room named: $(cat "$results/$2.err")" >&2; ok=1; }
  cmp -s "$results/$2.order" "$3" || { echo "$1: the directory's order changed" >&2; ok=1; }
  [ -z "$(grep '^zk_temp' "$results/$2.snap")" ] || { echo "$1: a holding directory is left" >&2; ok=1; }
  return "$ok"
}

# no room twice: refused, BIG named as the copy that does not fit.
k=1 ok=1
campaign_check_kept "$fixture/MANIFEST" "$results/twice.snap" >&2 || { k=0; ok=0; }
refused "no room twice" twice "$fixture/ORDER" || ok=0
grep -qF "$big" "$results/twice.err" || { echo "no room twice: stderr does not name $big: $(cat "$results/twice.err")" >&2; ok=0; }
check "no room twice" "$k" "$ok"

# room once: refused alike twice, never lost; once there is room it is ordered.
k=1 ok=1
for r in once once-again once-room; do
  campaign_check_kept "$fixture/MANIFEST" "$results/$r.snap" >&2 || { echo "room once: lost after run $r" >&2; k=0; ok=0; }
done
refused "room once" once "$fixture/ORDER" || ok=0
refused "room once, again" once-again "$fixture/ORDER" || ok=0
[ "$(rc once-room)" = 0 ] || { echo "room once: with room again, exit $(rc once-room): $(cat "$results/once-room.err")" >&2; ok=0; }
campaign_check_done "$fixture/MANIFEST" "$results/once-room.snap" "$results/once-room.order" "$fixture/SORTED" >&2 || ok=0
check "room once" "$k" "$ok"

# no room: refused, nothing moved.
k=1 ok=1
campaign_check_kept "$fixture/MANIFEST" "$results/none.snap" >&2 || { k=0; ok=0; }
refused "no room" none "$results/none.before.order" || ok=0
check "no room" "$k" "$ok"

campaign_row 3 "full FAT16 volume refused before anything moves: no room twice, room once, no room (vfat)" "$tried" "$kept" "$clean"
exit "$status"
