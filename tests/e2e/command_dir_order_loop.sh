# labels: e2e root
# kvcommand's DIR lists in the directory's own order on real volumes: btrfs on a loop
# device (order of creation) and exFAT through mount.exfat-fuse (read after a fresh
# mount). The fixture is made in a shuffled order with gaps, so a sorted listing fails.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
need_loop
need_cmd shuf

raw_order() {
  find "$1" -mindepth 1 -maxdepth 1 -type f -printf '%f\0' | while IFS= read -r -d '' name; do
    printf '%s\r\n' "$name"
  done
}

fill() {
  local mnt="$1" name i=0
  # A fixed shuffle, so a failure can be repeated.
  for name in $(seq -f 'file%03g.txt' 1 60 | shuf --random-source=<(yes)); do
    echo "$name" >"$mnt/$name"
    i=$((i + 1))
    if [ $((i % 10)) -eq 0 ]; then mkdir "$mnt/dir$i"; fi
  done
  for i in $(seq 3 3 60); do rm "$mnt/$(printf 'file%03g.txt' "$i")"; done
  for name in "Long Name With Blanks.txt" ZZ.TXT aa .dotfile "Mixed.Case.Name"; do echo "$name" >"$mnt/$name"; done
  ln -s ZZ.TXT "$mnt/link" 2>/dev/null || true  # exFAT has no links
}

check() {
  local what="$1" mnt="$2"
  (cd "$mnt" && "$KVCOMMAND" /C "dir *.* /B /A-D> kovalin.map") || fail "$what: DIR exited $?"
  raw_order "$mnt" >"$SCRATCH/expected.$what"
  cmp "$SCRATCH/expected.$what" "$mnt/kovalin.map" || {
    diff <(tr -d '\r' <"$SCRATCH/expected.$what") <(tr -d '\r' <"$mnt/kovalin.map") | head
    fail "$what: the list file is not in the directory's own order"
  }
  [ "$(wc -l <"$mnt/kovalin.map")" -eq 46 ] || fail "$what: expected 40 + 5 + the list file itself"
  LC_ALL=C sort -c "$mnt/kovalin.map" 2>/dev/null && fail "$what: the fixture came out sorted, it shows nothing"
  return 0
}

with_btrfs_loop btrfs
fill "$btrfs"
check btrfs "$btrfs"

with_exfat_loop exfat
fill "$exfat"
exfat_remount "$exfat"
check exfat "$exfat"

echo "PASS"
