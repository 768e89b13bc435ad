# labels: e2e uml
# The README's "Order your stick", word for word, on a FAT32 stick image under the
# kernel's own vfat driver (User-Mode Linux): find the mount point, look at the order a
# run will make, order every folder, unmount. The image is written as Windows and mtools
# write sticks (lower-case 8.3 names in one entry, long names, a folder, a deleted
# file); afterwards mdir reads each folder in the dry run's order and fsck.fat finds the
# volume clean. The command of the README's first screen is the one this runs.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
. "$TESTS_LIB/readme.sh"
need_uml
need_cmd fsck.fat mmd mdel findmnt

find_commands="$(readme_block "Order your stick" 1)"
order_commands="$(readme_block "Order your stick" 2)"
grep -q '/media/you/STICK' <<<"$order_commands" || fail "the README's commands name no /media/you/STICK"
quick_start="$(readme_block "" 1)"
grep -qxF "$quick_start" < <(sed 's/ *#.*//' <<<"$order_commands") ||
  fail "the first screen's command is not one that \"Order your stick\" runs: $quick_start"

img="$SCRATCH/stick.img"
make_fat_image "$img" 32 40
mkdir "$SCRATCH/files"
names=("07 Seventh.mp3" "intro.mp3" "03 Third.mp3" "11 Eleventh.mp3" "01 First.mp3"
       "readme.txt" "10 Tenth.mp3" "gone.mp3" "02 Second.mp3" "cover.jpg" "05 Fifth.mp3")
MTOOLS_SKIP_CHECK=1 mmd -i "$img" ::/Extras
for n in "${names[@]}"; do head -c $((RANDOM % 9000 + 1)) /dev/urandom >"$SCRATCH/files/$n"; done
for n in "${names[@]}"; do fat_put "$img" "" "$SCRATCH/files/$n"; done
mkdir "$SCRATCH/files/Extras"
extras=("Track 10.mp3" "Zappa.mp3" "Track 2.mp3" "apple.mp3")
for n in "${extras[@]}"; do head -c 1000 /dev/urandom >"$SCRATCH/files/Extras/$n"; done
for n in "${extras[@]}"; do fat_put "$img" Extras "$SCRATCH/files/Extras/$n"; done
MTOOLS_SKIP_CHECK=1 mdel -i "$img" "::/gone.mp3"
rm "$SCRATCH/files/gone.mp3"

printf '%s\n' "$find_commands" >"$SCRATCH/find.sh"
# The stick's mount point stands where the README says /media/you/STICK.
printf '%s\n' "${order_commands//\/media\/you\/STICK/\"\$MNT\"}" >"$SCRATCH/order.sh"
cat >"$SCRATCH/guest.sh" <<'GUEST'
export PATH="$KOVALIN_BIN_DIR:$PATH"
cd /
bash "$STICK_DIR/find.sh" >"$STICK_DIR/find.out"
bash -e "$STICK_DIR/order.sh" >"$STICK_DIR/order.out" 2>"$STICK_DIR/order.err"
echo "$?" >"$STICK_DIR/order.rc"
# The README unmounted the stick; the harness unmounts it once more at the end.
mountpoint -q "$MNT" && { echo "still mounted after the README's umount" >&2; exit 3; }
mount -t vfat /dev/ubda "$MNT"
GUEST
rc=0
STICK_DIR="$SCRATCH" UML_PASS_ENV=STICK_DIR uml_run "$img" vfat "" "$SCRATCH/guest.sh" || rc=$?
[ "$rc" -eq 0 ] || fail "the guest failed ($rc): $(cat "$SCRATCH"/order.* 2>/dev/null)"
[ "$(cat "$SCRATCH/order.rc")" = 0 ] || fail "the README's commands failed: $(cat "$SCRATCH/order.err")"
grep -q "/dev/ubda *vfat" "$SCRATCH/find.out" || fail "findmnt does not show the stick: $(cat "$SCRATCH/find.out")"

# The dry run prints each folder's part under a line with its path, as ls -R does; the
# run's output follows the last part, each folder's counters under its own heading.
planned_part() { # the dry run's lines for the part whose heading ends in SUFFIX:
  awk -v suffix="$1:" 'taking && ($0 == "" || /:\r?$/ || /: [0-9]+ \/ [0-9]+/) { exit } taking { print }
    substr($0, length($0) - length(suffix) + 1) == suffix { taking = 1 }' "$SCRATCH/order.out"
}
mapfile -t planned < <(planned_part "")
mapfile -t after < <(fat_order "$img")
[ "${after[*]}" = "${planned[*]}" ] || fail "on disk: ${after[*]}; the dry run said: ${planned[*]}"
[ "${planned[*]}" = "Extras/ 01 First.mp3 02 Second.mp3 03 Third.mp3 05 Fifth.mp3 07 Seventh.mp3 10 Tenth.mp3 11 Eleventh.mp3 cover.jpg intro.mp3 readme.txt" ] ||
  fail "the dry run's order: ${planned[*]}"
mapfile -t planned < <(planned_part "/Extras")
mapfile -t after < <(fat_order "$img" Extras)
[ "${after[*]}" = "${planned[*]}" ] || fail "Extras on disk: ${after[*]}; the dry run said: ${planned[*]}"
[ "${planned[*]}" = "apple.mp3 Track 2.mp3 Track 10.mp3 Zappa.mp3" ] || fail "the dry run's order in Extras: ${planned[*]}"
fsck.fat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "fsck.fat: $(cat "$SCRATCH/fsck")"
mkdir -p "$SCRATCH/back/Extras"
for n in "${names[@]/gone.mp3/}" "${extras[@]/#/Extras/}"; do
  [ -n "$n" ] || continue
  MTOOLS_SKIP_CHECK=1 mcopy -i "$img" "::/$n" "$SCRATCH/back/$n"
  cmp -s "$SCRATCH/back/$n" "$SCRATCH/files/$n" || fail "$n changed"
done
echo "ok"
