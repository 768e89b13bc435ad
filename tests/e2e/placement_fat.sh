# labels: e2e uml
# The order holds whatever the directory already holds: FAT12, FAT16 and FAT32 images
# built as mtools (like Windows) writes sticks, with folders between the files, holes
# of deleted entries of several sizes, a used stick of a few hundred long names, a
# read-only file, and names with commas, blanks and up to 240 characters, in the root and in a subdirectory, by copy and by --move, ordered
# under the kernel's vfat driver through User-Mode Linux. Each row: the order that
# `mdir -a -b` reads from the unmounted image is the table order, the dry run printed
# that same order, every file is byte-identical with its date, `fsck.fat -n` is clean,
# and the exit code and stderr are as expected. Then the fixed root: 300 lower-case
# 8.3 names in a 512-entry FAT16 root are refused with nothing moved under
# shortname=mixed and ordered under shortname=winnt, and the state an older run left
# when such a root ran full is brought home as far as room allows.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml
need_cmd fsck.fat python3 mmd mdel mattrib md5sum

export MTOOLS_SKIP_CHECK=1
SRC="$SCRATCH/src"
mkdir -p "$SRC"

# ---- building images with mtools ----------------------------------------------------

# put IMG DIR NAME...: host files of those names (a few KB of random bytes each) copied
# into DIR of IMG in the order given; "/NAME" makes the folder NAME instead.
put() {
  local img="$1" dir="$2" n batch=()
  shift 2
  local target="::/${dir:+$dir/}"
  flush() { if [ ${#batch[@]} -gt 0 ]; then mcopy -i "$img" "${batch[@]}" "$target"; batch=(); fi; }
  for n in "$@"; do
    if [ "${n:0:1}" = / ]; then
      flush
      mmd -i "$img" "$target${n:1}"
    else
      [ -f "$SRC/$n" ] || head -c $(( (${#n} * 997) % 6000 + 1 )) /dev/urandom >"$SRC/$n"
      batch+=("$SRC/$n")
    fi
  done
  flush
}

# del IMG DIR NAME...: deleted entries where those files were.
del() {
  local img="$1" dir="$2" n args=()
  shift 2
  for n in "$@"; do args+=("::/${dir:+$dir/}$n"); done
  mdel -i "$img" "${args[@]}"
}

# Folders between the files: a one-entry ZZTOP.MP3 after long names that a folder splits.
fixture_folders() {
  put "$1" "$2" "Gamma Song Long Name.mp3" /DIR1 "Beta Song Long Name.mp3" /DIR2 \
    "Alpha Song Long Name.mp3" ZZTOP.MP3 delta.mp3 /DIR3 "Epsilon Is A Long Name Too.mp3"
}

# Holes of 1, 2, 3 and 5 entries between the files, then names of every size.
fixture_holes() {
  put "$1" "$2" "Kilo Long File Name 01.mp3" x.mp3 "Lima Long File Name 02.mp3" "y long.mp3" \
    B.MP3 "a three entry name.mp3" c.mp3 "a name that takes five entries in all.mp3" \
    "Mike Long File Name 03.mp3" D.MP3 "e long one.mp3" f.mp3 /FOLDER G.MP3
  del "$1" "$2" x.mp3 "y long.mp3" "a three entry name.mp3" "a name that takes five entries in all.mp3"
}

# A read-only file among the others: under the copy method it keeps its place.
fixture_readonly() {
  put "$1" "$2" "Oscar Long Name.mp3" "Papa Read Only.mp3" alpha.mp3 /SUB QUEBEC.MP3 "Romeo Long Name.mp3"
  mattrib -i "$1" +r "::/${2:+$2/}Papa Read Only.mp3"
}

# A used stick: long names of many lengths, short ones in both cases, eight folders,
# sixty of the files deleted again (a seeded shuffle, the same every run).
fixture_used() {
  local names=()
  mapfile -t names < <(python3 - <<'PY'
import random
r = random.Random(11)
words = ["Love", "Night", "River", "Golden", "Summer", "Heart", "Blue", "Fire", "Dream", "Road"]
names = []
for k in range(240):
    title = " ".join(r.choice(words) for _ in range(r.randint(1, 6)))
    names.append("%03d %s.mp3" % (k, title))
names += ["S%02d.MP3" % k for k in range(20)] + ["s%02dx.mp3" % k for k in range(20)]
r.shuffle(names)
out = []
for k, n in enumerate(names):
    if k % 35 == 17:
        out.append("/FOLDER%d" % (k // 35))
    out.append(n)
print("\n".join(out))
PY
)
  put "$1" "$2" "${names[@]}"
  local gone=() k=0 n
  for n in "${names[@]}"; do
    k=$((k + 1))
    if [ "${n:0:1}" != / ] && [ $((k % 5)) -eq 2 ] && [ ${#gone[@]} -lt 60 ]; then gone+=("$n"); fi
  done
  del "$1" "$2" "${gone[@]}"
}

# Names the list reader would split or trim and long ones, with a folder and a hole.
fixture_names() {
  local long120 long240
  long120="Long $(printf 'x%.0s' $(seq 110)).mp3"
  long240="$(printf 'Z%.0s' $(seq 236)).mp3"
  put "$1" "$2" "Mr. Jones - Song.mp3" /DIRA World.mp3 "gap one.mp3" " leading.mp3" "Hello, World.mp3" \
    "Song .mp3" /DIRB README "Artist, The - Track.mp3" "01. First.mp3" A.TXT "$long120" "$long240"
  del "$1" "$2" "gap one.mp3"
}

fixture_folder() { mmd -i "$1" "::/${2:+$2/}FOLDER"; }

# 300 lower-case 8.3 names, one entry each as mtools writes them, in a shuffled order.
fixture_lower300() {
  local names=()
  mapfile -t names < <(python3 -c '
import random
n = ["t%03d.mp3" % k for k in range(300)]
random.Random(5).shuffle(n)
print("\n".join(n))')
  put "$1" "$2" "${names[@]}"
}

# ---- inside the guest ----------------------------------------------------------------

# guest.sh OUT CASE...: CASE is LABEL:DIR:ARGS (DIR "" for the root). For each case the
# state before and after (name, md5, size, time), the dry run's order and the run's.
cat >"$SCRATCH/guest.sh" <<'EOF2'
set -u
out="$1"; shift
# One process for the whole directory: under User-Mode Linux each process start costs.
state() {
  python3 -c '
import hashlib, os
rows = []
for n in os.listdir(b"."):
    st = os.lstat(n)
    if os.path.stat.S_ISREG(st.st_mode):
        rows.append(b"%s\t%s\t%d %d" % (n, hashlib.md5(open(n, "rb").read()).hexdigest().encode(), st.st_size, st.st_mtime))
os.write(1, b"".join(r + b"\n" for r in sorted(rows)))'
}
for c in "$@"; do
  IFS=: read -r label dir args <<<"$c"
  cd "$MNT/$dir" || exit 9
  state >"$out/$label.before"
  # shellcheck disable=SC2086
  "$KOVALIN_BIN_DIR/kovalin" --dry-run $args >"$out/$label.dry" 2>"$out/$label.dryerr"
  # shellcheck disable=SC2086
  "$KOVALIN_BIN_DIR/kovalin" $args >"$out/$label.stdout" 2>"$out/$label.stderr"
  echo $? >"$out/$label.rc"
  state >"$out/$label.after"
  ls -a >"$out/$label.ls"
done
EOF2

# ---- the checks ------------------------------------------------------------------------

# The table order, computed here: by base name (up to the first dot, blanks trimmed),
# byte by byte. The fixtures' base names are unique, so no tie needs the exchange sort.
table_order() {  # FILE_OF_NAMES
  python3 -c '
import sys
names = [l.rstrip("\n") for l in open(sys.argv[1], encoding="utf-8", errors="surrogateescape") if l.strip()]
key = lambda n: n.split(".", 1)[0].strip(" ").encode("utf-8", "surrogateescape")
print("\n".join(sorted(names, key=key)))' "$1"
}

# check_row IMG OUT LABEL DIR KEPT: exit 0 (3 with a KEPT file), the order on disk is the table order (the
# KEPT file, if any, left out: it keeps its place), the dry run printed it, nothing lost.
check_row() {
  local img="$1" out="$2" label="$3" dir="$4" kept="$5" o="$2/$3"
  local rc; rc="$(cat "$o.rc")"
  diff "$o.before" "$o.after" >&2 || fail "$label: files or dates changed"
  [ "$(wc -l <"$o.before")" -ge 5 ] || fail "$label: the fixture is not there"
  ! grep -qix 'zk_temp\|kovalin.map' "$o.ls" || fail "$label: zk_temp or kovalin.map is left"
  ! grep -qi '^zk[0-9]*\.kvs$' "$o.ls" || fail "$label: a placeholder is left"
  fat_files "$img" "$dir" >"$o.disk"
  cut -f1 "$o.before" | grep -vxF "${kept:-/}" >"$o.names" || true
  table_order "$o.names" >"$o.expected"
  if [ -n "$kept" ]; then
    [ "$rc" = 3 ] || fail "$label: exit $rc, not 3 (a file kept its place)"
    grep -qF "$kept keeps its place" "$o.stderr" || fail "$label: stderr does not say that $kept keeps its place: $(cat "$o.stderr")"
    grep -vF "$kept" "$o.disk" >"$o.disk.moved" || true
    grep -vF "$kept" "$o.dry" >"$o.dry.moved" || true
  else
    [ "$rc" = 0 ] || fail "$label: exit $rc: $(cat "$o.stderr")"
    [ ! -s "$o.stderr" ] || fail "$label: stderr: $(cat "$o.stderr")"
    cp "$o.disk" "$o.disk.moved"; cp "$o.dry" "$o.dry.moved"
  fi
  diff "$o.expected" "$o.disk.moved" >"$o.diff" || { head -20 "$o.diff" >&2; fail "$label: the order on disk is not the table order"; }
  diff "$o.disk.moved" "$o.dry.moved" >&2 || fail "$label: the dry run printed another order"
}

# image IMG BITS SIZE_MB SETUP...: SETUP is FIXTURE:DIR; a DIR other than the root is made first.
image() {
  local img="$1" bits="$2" size="$3" s fixture dir
  shift 3
  make_fat_image "$img" "$bits" "$size"
  for s in "$@"; do
    fixture="${s%%:*}"; dir="${s#*:}"
    [ -z "$dir" ] || mmd -i "$img" "::/$dir"
    "fixture_$fixture" "$img" "$dir"
  done
  fat_files "$img" "" >"$img.initial"
}

# One guest per image, all at once: a row is LABEL:DIR:ARGS.
declare -A GUEST_ROWS=()
boot() {  # IMG OPTIONS ROW...
  local img="$1" options="$2"
  shift 2
  mkdir -p "$img.out"
  GUEST_ROWS["$img"]="$*"
  ( rc=0; uml_run "$img" vfat "$options" "$SCRATCH/guest.sh" "$img.out" "$@" >"$img.log" 2>&1 || rc=$?; echo "$rc" >"$img.uml" ) &
}

# The state an older run left when the root ran full under shortname=mixed: every file
# out in zk_temp, then back in table order until the root had no free entry.
cat >"$SCRATCH/strand.sh" <<'EOF2'
mkdir zk_temp && mv ./*.mp3 zk_temp/
for f in $(ls zk_temp | LC_ALL=C sort); do mv "zk_temp/$f" . 2>/dev/null || break; done
ls zk_temp | wc -l
EOF2
cat >"$SCRATCH/home.sh" <<'EOF2'
out="$1"
find . -type f -exec md5sum {} + | sed 's|\./zk_temp/|./|; s|\./FOLDER/|./|' | LC_ALL=C sort >"$out/sums.before"
"$KOVALIN_BIN_DIR/kovalin" >"$out/stdout" 2>"$out/stderr"; echo $? >"$out/rc"
ls -a >"$out/ls"
find . -type f -exec md5sum {} + | sed 's|\./zk_temp/|./|; s|\./FOLDER/|./|' | LC_ALL=C sort >"$out/sums.after"
# What the statement says helps: some files into a folder; then a run brings all home.
for f in $(ls | grep '\.mp3$' | head -60); do mv "$f" FOLDER/; done
"$KOVALIN_BIN_DIR/kovalin" >"$out/stdout2" 2>"$out/stderr2"; echo $? >"$out/rc2"
ls -a >"$out/ls2"
find . -type f -exec md5sum {} + | sed 's|\./zk_temp/|./|; s|\./FOLDER/|./|' | LC_ALL=C sort >"$out/sums.after2"
EOF2
I="$SCRATCH"
image "$I/fat12.img" 12 8  folders: holes:MUSIC readonly:RO names:NAMES
image "$I/fat16.img" 16 20 holes: folders:MUSIC readonly:RO names:NAMES
image "$I/fat32c.img" 32 40 used: folders:MUSIC
image "$I/fat32m.img" 32 40 used: holes:MUSIC
image "$I/mixed.img" 16 20 lower300:
cp "$I/mixed.img" "$I/winnt.img"
mkdir -p "$I/mixed.img.out"

boot "$I/fat12.img" "" "f12-root-copy::" "f12-sub-copy:MUSIC:" "f12-ro-copy:RO:" "f12-names-copy:NAMES:"
boot "$I/fat16.img" "" "f16-root-move::--move" "f16-sub-move:MUSIC:--move" "f16-ro-move:RO:--move" \
  "f16-names-move:NAMES:--move"
boot "$I/fat32c.img" "" "f32-used-copy::" "f32-sub-copy:MUSIC:"
boot "$I/fat32m.img" "" "f32-used-move::--move" "f32-sub-move:MUSIC:--move"
boot "$I/mixed.img" "shortname=mixed" "mixed-copy::" "mixed-move::--move"
boot "$I/winnt.img" "shortname=winnt" "winnt-copy::"
# The stranded root: the older run's state first, then kovalin, in a guest each.
image "$I/strand.img" 16 20 folder: lower300:
mkdir -p "$I/strand.img.out"
( img="$I/strand.img"; rc=0
  uml_run "$img" vfat shortname=mixed "$SCRATCH/strand.sh" x >"$img.held" 2>"$img.log" || rc=$?
  [ "$rc" != 0 ] || uml_run "$img" vfat shortname=mixed "$SCRATCH/home.sh" "$img.out" >>"$img.log" 2>&1 || rc=$?
  echo "$rc" >"$img.uml" ) &
wait

for img in "$I/fat12.img" "$I/fat16.img" "$I/fat32c.img" "$I/fat32m.img" "$I/mixed.img" "$I/winnt.img"; do
  [ "$(cat "$img.uml")" = 0 ] || { cat "$img.log" >&2; fail "$(basename "$img"): the guest run failed"; }
  if grep -qE 'Sanitizer|ASan' "$img".out/*.stderr 2>/dev/null; then skip "a sanitized build cannot run inside User-Mode Linux"; fi
  fsck.fat -n "$img" >"$img.fsck" 2>&1 || fail "$(basename "$img"): fsck.fat: $(cat "$img.fsck")"
done

O="$I/fat12.img.out"; check_row "$I/fat12.img" "$O" f12-root-copy "" ""; check_row "$I/fat12.img" "$O" f12-sub-copy MUSIC ""
check_row "$I/fat12.img" "$O" f12-ro-copy RO "Papa Read Only.mp3"; check_row "$I/fat12.img" "$O" f12-names-copy NAMES ""
O="$I/fat16.img.out"; check_row "$I/fat16.img" "$O" f16-root-move "" ""; check_row "$I/fat16.img" "$O" f16-sub-move MUSIC ""
check_row "$I/fat16.img" "$O" f16-ro-move RO ""; check_row "$I/fat16.img" "$O" f16-names-move NAMES ""
O="$I/fat32c.img.out"; check_row "$I/fat32c.img" "$O" f32-used-copy "" ""; check_row "$I/fat32c.img" "$O" f32-sub-copy MUSIC ""
O="$I/fat32m.img.out"; check_row "$I/fat32m.img" "$O" f32-used-move "" ""; check_row "$I/fat32m.img" "$O" f32-sub-move MUSIC ""
echo "ok: folders, holes, a used stick and a read-only file on FAT12, FAT16 and FAT32, copy and --move"

# The fixed root under shortname=mixed: every name would need two entries, 604 in all
# with the list file and zk_temp, in a root of 512. Nothing moves, by either method.
O="$I/mixed.img.out"
for label in mixed-copy mixed-move; do
  [ "$(cat "$O/$label.rc")" = 8 ] || fail "$label: exit $(cat "$O/$label.rc"), not 8 (refused, nothing moved)"
  grep -q "it has 512 entries and 92 more are needed; nothing was moved" "$O/$label.stderr" ||
    fail "$label: stderr does not say what is missing: $(cat "$O/$label.stderr")"
  grep -q "shortname=winnt" "$O/$label.stderr" || fail "$label: stderr does not name shortname=winnt"
  # The run with no options says it as it always has; under --move the line names the directory.
  named='^kovalin: the directory cannot hold'; [ "$label" = mixed-move ] && named='^kovalin: /[^ ]*: the directory cannot hold'
  grep -q "$named" "$O/$label.stderr" || fail "$label: the refusal is not named as it should be: $(cat "$O/$label.stderr")"
  grep -q "the run would refuse: the directory cannot hold the files once they are written back: it has 512 entries" \
    "$O/$label.dryerr" || fail "$label: the dry run does not say that the run would refuse: $(cat "$O/$label.dryerr")"
  ! grep -qix 'zk_temp\|kovalin.map' "$O/$label.ls" || fail "$label: zk_temp or kovalin.map was left"
  diff "$O/$label.before" "$O/$label.after" >&2 || fail "$label: files changed"
done
fat_files "$I/mixed.img" "" | cmp -s - "$I/mixed.img.initial" || fail "mixed: the order on disk changed"
check_row "$I/winnt.img" "$I/winnt.img.out" winnt-copy "" ""
echo "ok: 300 lower-case names in a 512-entry root: refused under shortname=mixed, ordered under shortname=winnt"

img="$I/strand.img"; O="$img.out"
[ "$(cat "$img.uml")" = 0 ] || { cat "$img.log" >&2; fail "strand: a guest run failed"; }
held="$(cat "$img.held")"
[ "$held" -gt 10 ] || fail "strand: the older run's state holds only $held files in zk_temp"
[ "$(cat "$O/rc")" = 1 ] || fail "strand: exit $(cat "$O/rc"), not 1: $(cat "$O/stderr")"
grep -q "$held files are still in zk_temp: the directory has no free entry for them. Move some files" "$O/stderr" ||
  fail "strand: no statement of what is held and what to do: $(cat "$O/stderr")"
! grep -qix 'kovalin.map' "$O/ls" || fail "strand: the list file was made in a full root"
diff "$O/sums.before" "$O/sums.after" >&2 || fail "strand: files changed"
[ "$(cat "$O/rc2")" = 0 ] || fail "strand: after room was made: exit $(cat "$O/rc2"): $(cat "$O/stderr2")"
! grep -qix 'zk_temp\|kovalin.map' "$O/ls2" || fail "strand: zk_temp or kovalin.map is left after room was made"
diff "$O/sums.before" "$O/sums.after2" >&2 || fail "strand: files changed after room was made"
fsck.fat -n "$img" >"$img.fsck" 2>&1 || fail "strand: fsck.fat: $(cat "$img.fsck")"
echo "ok: an older run's stranded files brought home as far as room allows, then all of them"
echo PASS
