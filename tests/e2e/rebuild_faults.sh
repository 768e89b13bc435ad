# labels: e2e uml
# The rebuild under real faults never loses a file:
# - a volume that fills up during the second pass (FAT16, kernel vfat through
#   User-Mode Linux): the file that cannot come back stays complete in zk_temp, which
#   is kept and named, exit 1; the next run brings it home and finishes;
# - a read-only file (chmod a-w on vfat) keeps its place and the run completes (exit 3);
# - a plain file named zk_temp: the failure report, nothing moved, zk_temp untouched;
# - names with backslashes and dots never reach outside the directory (exit 3: they keep
#   their place).
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_cmd cmp md5sum

cat >"$SCRATCH/run.sh" <<'EOF2'
out="$1"; shift
"$KOVALIN_BIN_DIR/kovalin" "$@" >"$out.stdout" 2>"$out.stderr"
echo $? >"$out.rc"
ls -a >"$out.ls"
[ -d zk_temp ] && ls -a zk_temp >"$out.held"
true
EOF2

# --- A plain file named zk_temp, and names that would reach outside (scratch folder).
mkdir -p "$SCRATCH/plain/dir" && cd "$SCRATCH/plain/dir"
echo mine >zk_temp
echo a >A; echo b >B
before="$(ls -li)"
rc=0; "$KOVALIN" --force >"$SCRATCH/plain.out" 2>"$SCRATCH/plain.err" </dev/null || rc=$?
[ "$rc" -eq 75 ] || fail "plain zk_temp: exit $rc, not the failure's 75"
grep -q 'Path/File access error' "$SCRATCH/plain.out" || fail "plain zk_temp: no failure report: $(cat "$SCRATCH/plain.out")"
grep -q 'zk_temp exists and is not a directory' "$SCRATCH/plain.err" || fail "plain zk_temp: stderr does not say why"
[ "$(cat zk_temp)" = mine ] || fail "plain zk_temp: it was changed"
[ "$(ls -li)" = "$before" ] || fail "plain zk_temp: something moved: $(ls -li)"
echo "ok: a plain file named zk_temp"

mkdir -p "$SCRATCH/dots/dir" && cd "$SCRATCH/dots/dir"
echo outside >"$SCRATCH/dots/x"
echo 'backslash name' >'..\x'; echo 'other' >'a\..\b'; echo keep >K
rc=0; "$KOVALIN" --force >/dev/null 2>"$SCRATCH/dots.err" || rc=$?
# The refused names keep their place: the run completes with exit 3.
[ "$rc" -eq 3 ] || fail "dots: exit $rc, not 3: $(cat "$SCRATCH/dots.err")"
[ "$(cat "$SCRATCH/dots/x")" = outside ] || fail "dots: the file outside changed"
[ "$(cat '..\x')" = 'backslash name' ] && [ "$(cat 'a\..\b')" = other ] && [ "$(cat K)" = keep ] ||
  fail "dots: a file changed"
[ "$(ls -A | wc -l)" = 3 ] || fail "dots: $(ls -A)"
grep -qF 'reaches outside' "$SCRATCH/dots.err" || fail "dots: stderr does not name the refused names"
cd "$SCRATCH"
echo "ok: names with backslashes and dots"

need_uml
need_cmd fsck.fat mdir mcopy

# --- A volume too full for the copies. The holding directory grows by one 512-byte
# cluster per 16 slots as the files go in and keeps its size through the second pass;
# A.BIN takes all but 80 KiB. The copy method would have to hold a second copy of A.BIN
# besides zk_temp and the list file, so that run is refused before anything is made,
# with the room to free; --move needs no copies, and orders the folder.
IMG="$SCRATCH/full.img"
make_fat_image "$IMG" 16 20 -s 1
mkdir -p "$SCRATCH/full"
for k in $(seq 1 300); do printf '%s' "$k" >"$SCRATCH/full/small file with a long name number $k.txt"; done
# (in a subdirectory: FAT16's root holds only 512 slots)
MTOOLS_SKIP_CHECK=1 mmd -i "$IMG" ::/music
MTOOLS_SKIP_CHECK=1 mcopy -i "$IMG" "$SCRATCH/full/"*.txt ::/music/ >/dev/null
free="$(MTOOLS_SKIP_CHECK=1 mdir -i "$IMG" ::/ | sed -n 's/ bytes free//p' | tr -d ' ')"
head -c $((free - 80 * 1024)) /dev/urandom >"$SCRATCH/full/A.BIN"
fat_put "$IMG" music "$SCRATCH/full/A.BIN"
cat >"$SCRATCH/full.sh" <<'EOF2'
cd music && bash "$(dirname "$0")/run.sh" "$@"
EOF2

# every_file_kept WHAT: each file complete, at home.
every_file_kept() {
  local what="$1" f n
  rm -rf "$SCRATCH/back"
  MTOOLS_SKIP_CHECK=1 mcopy -s -n -i "$IMG" ::/music "$SCRATCH/back" >/dev/null
  for f in "$SCRATCH/full/"*; do
    n="$(basename "$f")"
    cmp -s "$f" "$SCRATCH/back/$n" || fail "$what: no complete copy of $n"
  done
  [ ! -e "$SCRATCH/back/zk_temp" ] && [ ! -e "$SCRATCH/back/kovalin.map" ] || fail "$what: zk_temp or the list file is left"
  fsck.fat -n "$IMG" >"$SCRATCH/fsck" 2>&1 || fail "$what: fsck.fat: $(cat "$SCRATCH/fsck")"
}

rc=0; uml_run "$IMG" vfat "" "$SCRATCH/full.sh" "$SCRATCH/first" || rc=$?
[ "$rc" -eq 0 ] || fail "full: the guest failed ($rc)"
grep -qE 'Sanitizer|ASan' "$SCRATCH/first.stderr" && skip "a sanitized build cannot run inside User-Mode Linux"
[ "$(cat "$SCRATCH/first.rc")" = 8 ] || fail "full: exit $(cat "$SCRATCH/first.rc"), not 8: $(cat "$SCRATCH/first.stderr")"
grep -q 'the volume is too full .* free at least [0-9]* bytes ([0-9]* clusters of 512 bytes)' "$SCRATCH/first.stderr" ||
  fail "full: the room to free is not named: $(cat "$SCRATCH/first.stderr")"
every_file_kept "full, the copy method"
echo "ok: the copy method is refused where the copies would not fit"

rc=0; uml_run "$IMG" vfat "" "$SCRATCH/full.sh" "$SCRATCH/second" --move || rc=$?
[ "$rc" -eq 0 ] || fail "full, --move: the guest failed ($rc)"
[ "$(cat "$SCRATCH/second.rc")" = 0 ] || fail "full, --move: exit $(cat "$SCRATCH/second.rc"): $(cat "$SCRATCH/second.stderr")"
every_file_kept "full, --move"
echo "ok: --move orders the same folder without copies"

# --- A read-only file under vfat (chmod a-w sets the read-only attribute).
IMG="$SCRATCH/ro.img"
make_fat_image "$IMG" 16 20
mkdir -p "$SCRATCH/ro"
for n in Z.TXT LOCKED.TXT A.TXT; do echo "$n" >"$SCRATCH/ro/$n"; done
fat_put "$IMG" "" "$SCRATCH/ro/Z.TXT" "$SCRATCH/ro/LOCKED.TXT" "$SCRATCH/ro/A.TXT"
cat >"$SCRATCH/ro.sh" <<'EOF2'
chmod a-w LOCKED.TXT
bash "$(dirname "$0")/run.sh" "$@"
EOF2
rc=0; uml_run "$IMG" vfat "" "$SCRATCH/ro.sh" "$SCRATCH/ro" || rc=$?
# Complete, with a file that kept its place: exit 3.
[ "$rc" -eq 0 ] && [ "$(cat "$SCRATCH/ro.rc")" = 3 ] || fail "read-only: exit $(cat "$SCRATCH/ro.rc" 2>/dev/null), not 3: $(cat "$SCRATCH/ro.stderr" 2>/dev/null)"
grep -qF 'LOCKED.TXT keeps its place' "$SCRATCH/ro.stderr" || fail "read-only: stderr does not name it: $(cat "$SCRATCH/ro.stderr")"
! grep -qix 'zk_temp' "$SCRATCH/ro.ls" || fail "read-only: zk_temp is left"
[ "$(fat_order "$IMG" | tr '\n' ' ')" = "A.TXT LOCKED.TXT Z.TXT " ] ||
  [ "$(fat_order "$IMG" | tr '\n' ' ')" = "LOCKED.TXT A.TXT Z.TXT " ] || fail "read-only: order $(fat_order "$IMG" | tr '\n' ' ')"
[ "$(MTOOLS_SKIP_CHECK=1 mtype -i "$IMG" ::/LOCKED.TXT)" = LOCKED.TXT ] || fail "read-only: LOCKED.TXT changed"
echo "ok: a read-only file keeps its place"
echo PASS
