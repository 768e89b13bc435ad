# labels: e2e root
# --numbers counts as a player counts, in the order of the entries on disk: on exFAT
# through FUSE, whose driver lists the newest entry first while mounted, the numbers
# follow the device's order (tests/lib/exfat_order.py reads the same after the unmount),
# not the listing's.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
need_cmd python3
with_exfat_loop mnt
for n in "b.mp3" "._b.mp3" "a.mp3" "c.mp3"; do printf '%s\n' "$n" >"$mnt/$n"; done
mkdir "$mnt/Album"
(cd "$mnt" && "$KOVALIN" --list --numbers .) >"$SCRATCH/numbers" 2>"$SCRATCH/err" ||
  fail "--list --numbers: $(cat "$SCRATCH/err")"
img="$(dirname "$mnt")/volume.img"
sync
kv_unmount "$mnt"
shown="$(cut -c7- "$SCRATCH/numbers" | sed 's/  \[[a-z, ]*\]$//')"
[ "$shown" = "$(python3 "$TESTS_LIB/exfat_order.py" "$img")" ] ||
  fail "--numbers: $(tr '\n' '|' <"$SCRATCH/numbers"); on disk: $(python3 "$TESTS_LIB/exfat_order.py" "$img" | tr '\n' '|')"
grep -qx '   2  ._b.mp3  \[junk\]' "$SCRATCH/numbers" || fail "numbers: $(cat "$SCRATCH/numbers")"
