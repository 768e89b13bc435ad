# labels: e2e uml
# No move that changes nothing, counted. A FAT32 stick of COUNT tracks (600; 2,000
# for the measure) written in natural order, under the kernel's vfat driver:
# `--move --order=natural` renames nothing and writes no sector (strace's count of
# renames, the guest's block statistics), and says so in one line. Then three tracks
# that belong at a quarter, half and three quarters of the way are added at the end:
# only the entries from the first of them on move (two renames each, and two for the
# list file), those before it stay, and mdir reads them all in order from the unmounted
# image; fsck is clean. Last, holes of deleted entries among the entries that stay: the
# list file and zk_temp take them, then the files that move could drop into them ahead
# of the entries that stay; they land after them. And a folder in order with a
# read-only file, under the copy method, is not called in order: that file keeps its
# place, named, and the run ends with exit 3.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml
need_cmd mcopy mdel mdir mattrib fsck.fat strace
export MTOOLS_SKIP_CHECK=1
COUNT="${COUNT:-600}"
LATE=($((COUNT / 4)) $((COUNT / 2)) $((COUNT * 3 / 4)))
SRC="$SCRATCH/src"
mkdir -p "$SRC"
img="$SCRATCH/stick.img"
make_fat_image "$img" 32 64
files=()
for ((k = 1; k <= COUNT; k++)); do
  printf '%d\n' "$k" >"$SRC/track $k.mp3"
  case " ${LATE[*]} " in *" $k "*) ;; *) files+=("$SRC/track $k.mp3") ;; esac
done
mcopy -i "$img" "${files[@]}" ::/
# The stick first stands in order: the late tracks are not on it yet.
late_paths=(); for k in "${LATE[@]}"; do late_paths+=("$SRC/track $k.mp3"); done

cat >"$SCRATCH/guest.sh" <<'EOF'
set -u
out="$1"; shift
written() { sync; awk '{ print $7 }' /sys/block/ubda/stat; }
# The driver fills in FAT32's count of free clusters at the first statfs after a mount
# (as df does) and writes it out once: done here, so that the run's own writes count.
stat -f . >/dev/null
renames() { awk '$NF ~ /^rename/ { n += $4 } END { print n + 0 }' "$1"; }
run() {  # run N: the run under strace, its renames and the sectors it wrote
  local before after
  before="$(written)"
  strace -f -c -o "$out.strace$1" -e trace=rename,renameat,renameat2 \
    "$KOVALIN" --move --order=natural . >"$out.out$1" 2>"$out.err$1"
  echo $? >"$out.rc$1"
  after="$(written)"
  echo "$(renames "$out.strace$1") $((after - before))" >"$out.counts$1"
}
run 1
for f in "$@"; do cp "$f" .; done
run 2
EOF
export KOVALIN
rc=0; UML_PASS_ENV=KOVALIN UML_TIMEOUT=300 uml_run "$img" vfat "" "$SCRATCH/guest.sh" "$SCRATCH/r" "${late_paths[@]}" || rc=$?
[ "$rc" = 0 ] || fail "the guest: exit $rc"
for n in 1 2; do [ "$(cat "$SCRATCH/r.rc$n")" = 0 ] || fail "run $n: exit $(cat "$SCRATCH/r.rc$n"): $(cat "$SCRATCH/r.err$n")"; done
read -r renames1 sectors1 <"$SCRATCH/r.counts1"
read -r renames2 sectors2 <"$SCRATCH/r.counts2"
echo "ordered folder: $renames1 renames, $sectors1 sectors written"
echo "three added at the end: $renames2 renames, $sectors2 sectors written"
[ "$renames1" = 0 ] && [ "$sectors1" = 0 ] || fail "the ordered folder: $renames1 renames, $sectors1 sectors"
grep -q 'already in order on disk; nothing moves' "$SCRATCH/r.err1" || fail "run 1 said: $(cat "$SCRATCH/r.err1")"
# Every entry from the first misplaced one moves out and back, the list file too.
moving=$((COUNT - LATE[0] + 1))
[ "$renames2" = $((2 * moving + 2)) ] || fail "three added: $renames2 renames, not $((2 * moving + 2))"
mapfile -t after < <(fat_order "$img")
[ "${#after[@]}" = "$COUNT" ] || fail "${#after[@]} files on the stick"
for ((k = 1; k <= COUNT; k++)); do
  [ "${after[k - 1]}" = "track $k.mp3" ] || fail "place $k holds ${after[k - 1]}"
done
fsck.fat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "fsck.fat: $(cat "$SCRATCH/fsck")"

# Holes among the entries that stay.
img="$SCRATCH/holes.img"
make_fat_image "$img" 32 40
holes=("t01 Alpha long name.mp3" "hole one.mp3" "t02 Bravo long name.mp3" "hole two is a longer name.mp3"
       "t03 Charlie long name.mp3" "t05 Echo.mp3" "t04 D.mp3")
for n in "${holes[@]}"; do printf '%s\n' "$n" >"$SRC/$n"; mcopy -i "$img" "$SRC/$n" ::/; done
mdel -i "$img" "::/hole one.mp3" "::/hole two is a longer name.mp3"
rc=0; UML_PASS_ENV=KOVALIN uml_run "$img" vfat "" "$SCRATCH/guest.sh" "$SCRATCH/h" || rc=$?
[ "$rc" = 0 ] && [ "$(cat "$SCRATCH/h.rc1")" = 0 ] || fail "holes: exit $rc: $(cat "$SCRATCH/h.err1")"
read -r renames _ <"$SCRATCH/h.counts1"
# t04, t05 and the list file move; the three before them stay.
[ "$renames" = 6 ] || fail "holes: $renames renames"
[ "$(fat_order "$img" | tr '\n' '|')" = "t01 Alpha long name.mp3|t02 Bravo long name.mp3|t03 Charlie long name.mp3|t04 D.mp3|t05 Echo.mp3|" ] ||
  fail "holes: $(fat_order "$img" | tr '\n' '|')"
fsck.fat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "holes: fsck.fat: $(cat "$SCRATCH/fsck")"
echo "holes among the entries that stay: $renames renames, in order"

# A folder in order that holds a read-only file, under the copy method: the look at the
# files on disk, not the listing, finds that the copy cannot delete it. The run is not
# "already in order": it goes on, the read-only file keeps its place and is named.
img="$SCRATCH/readonly.img"
make_fat_image "$img" 32 40
for n in "a one.mp3" "b two.mp3" "c three.mp3"; do printf '%s\n' "$n" >"$SRC/$n"; mcopy -i "$img" "$SRC/$n" ::/; done
mattrib -i "$img" +r "::/b two.mp3"
cat >"$SCRATCH/guest_ro.sh" <<'EOF2'
"$KOVALIN" --order=natural . >"$1.out" 2>"$1.err"
echo $? >"$1.rc"
EOF2
rc=0; UML_PASS_ENV=KOVALIN uml_run "$img" vfat "" "$SCRATCH/guest_ro.sh" "$SCRATCH/ro" || rc=$?
[ "$rc" = 0 ] || fail "read-only: the guest: exit $rc"
cat "$SCRATCH/ro.err"
! grep -q 'already in order' "$SCRATCH/ro.err" || fail "read-only: the run said: $(cat "$SCRATCH/ro.err")"
grep -q 'b two.mp3.*read-only' "$SCRATCH/ro.err" || fail "read-only: the run said: $(cat "$SCRATCH/ro.err")"
[ "$(cat "$SCRATCH/ro.rc")" = 3 ] || fail "read-only: exit $(cat "$SCRATCH/ro.rc")"
[ "$(fat_order "$img" | tr '\n' '|')" = "a one.mp3|b two.mp3|c three.mp3|" ] || fail "read-only: $(fat_order "$img" | tr '\n' '|')"
fsck.fat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "read-only: fsck.fat: $(cat "$SCRATCH/fsck")"
