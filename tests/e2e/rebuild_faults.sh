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

# --- The volume fills up in the second pass. The holding directory grows by one
# 512-byte cluster per 16 slots as the files go in and keeps its size through the
# second pass, so what fitted on the way out no longer all fits on the way back.
IMG="$SCRATCH/full.img"
make_fat_image "$IMG" 16 20 -s 1
mkdir -p "$SCRATCH/full"
for k in $(seq 1 300); do printf '%s' "$k" >"$SCRATCH/full/small file with a long name number $k.txt"; done
# (in a subdirectory: FAT16's root holds only 512 slots)
MTOOLS_SKIP_CHECK=1 mmd -i "$IMG" ::/music
MTOOLS_SKIP_CHECK=1 mcopy -i "$IMG" "$SCRATCH/full/"*.txt ::/music/ >/dev/null
free="$(MTOOLS_SKIP_CHECK=1 mdir -i "$IMG" ::/ | sed -n 's/ bytes free//p' | tr -d ' ')"
# A.BIN moves first and takes what is left but a little room for zk_temp and the list file.
head -c $((free - 24 * 1024)) /dev/urandom >"$SCRATCH/full/A.BIN"
fat_put "$IMG" music "$SCRATCH/full/A.BIN"
cat >"$SCRATCH/full.sh" <<'EOF2'
cd music && bash "$(dirname "$0")/run.sh" "$@"
EOF2

# every_file_kept WHAT HOME_ONLY: each file complete, at home or (unless HOME_ONLY) held.
every_file_kept() {
  local what="$1" home_only="$2" f n
  rm -rf "$SCRATCH/back"
  MTOOLS_SKIP_CHECK=1 mcopy -s -n -i "$IMG" ::/music "$SCRATCH/back" >/dev/null
  for f in "$SCRATCH/full/"*; do
    n="$(basename "$f")"
    cmp -s "$f" "$SCRATCH/back/$n" && continue
    [ "$home_only" = no ] && cmp -s "$f" "$SCRATCH/back/zk_temp/$n" && continue
    fail "$what: no complete copy of $n"
  done
  fsck.fat -n "$IMG" >"$SCRATCH/fsck" 2>&1 || fail "$what: fsck.fat: $(cat "$SCRATCH/fsck")"
}

rc=0; uml_run "$IMG" vfat "" "$SCRATCH/full.sh" "$SCRATCH/first" || rc=$?
[ "$rc" -eq 0 ] || fail "full: the guest failed ($rc)"
grep -qE 'Sanitizer|ASan' "$SCRATCH/first.stderr" && skip "a sanitized build cannot run inside User-Mode Linux"
[ "$(cat "$SCRATCH/first.rc")" = 1 ] || fail "full: exit $(cat "$SCRATCH/first.rc"), not 1: $(cat "$SCRATCH/first.stderr")"
grep -q 'could not be moved back: the disk is full (DOS error 39)' "$SCRATCH/first.stderr" || fail "full: the disk did not fill up: $(cat "$SCRATCH/first.stderr")"
grep -qF 'the holding directory zk_temp is kept' "$SCRATCH/first.stderr" || fail "full: zk_temp was not kept"
every_file_kept "full, first run" no
echo "ok: the volume filled up in the second pass: $(($(wc -l <"$SCRATCH/first.held") - 2)) files wait complete in zk_temp"

# The next run brings them home and, moving by rename (no room needed), finishes.
rc=0; uml_run "$IMG" vfat "" "$SCRATCH/full.sh" "$SCRATCH/second" --move || rc=$?
[ "$rc" -eq 0 ] || fail "full, second run: the guest failed ($rc)"
# The full volume may have no room left for the holding directory's entries: files that
# cannot move keep their place, named, and the run says so with exit 3.
case "$(cat "$SCRATCH/second.rc")" in
  0) ;;
  3) grep -q 'keeps its place' "$SCRATCH/second.stderr" || fail "full, second run: exit 3 names no file" ;;
  *) fail "full, second run: exit $(cat "$SCRATCH/second.rc"): $(cat "$SCRATCH/second.stderr")" ;;
esac
! grep -qix 'zk_temp' "$SCRATCH/second.ls" || fail "full, second run: zk_temp is left"
every_file_kept "full, second run" yes
echo "ok: the next run brought every file home and finished"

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
