# labels: e2e
# kovalin --image orders an unmounted volume in place, one table row per volume as
# users' sticks are written (mtools: lower-case 8.3 names in one entry, long and
# Unicode names, folders, deleted entries, a label): a FAT12 floppy whose root is full,
# a FAT16 with a small fixed root and holes, FAT32 with folders ordered recursively and
# a folder inside the volume, and a run whose reads and writes a signal interrupts.
# Each row: the dry run changes no byte and prints the order the run makes; after the
# run `mdir -a -b` (an independent reader) reads that order; names sort as the order
# asks; every file's bytes and date are unchanged; the boot sector and the FATs are
# unchanged; `fsck.fat -n` is clean; a second run writes nothing.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/image.sh"
. "$TESTS_LIB/faults.sh"
need_cmd mkfs.fat fsck.fat mcopy mdir mmd mdel python3 sha256sum strace

# check_row NAME IMG OPTIONS FOLDER EXPECTED_SORT: one run and all its checks.
# EXPECTED_SORT is a command reading the names (one per line) and writing them in the
# order the run must make; "-" compares with the dry run alone. The run (not the dry
# run) is made under the command in RUN_UNDER, when there is one.
RUN_UNDER=()
check_row() {
  local name="$1" img="$2" options="$3" folder="$4" expect="$5"
  local before="$SCRATCH/$name.before"
  cp "$img" "$before"
  image_dump "$img" "$SCRATCH/$name.files-before"
  # shellcheck disable=SC2086
  "$KOVALIN" --image="$img" --list $options "$folder" >"$SCRATCH/$name.list" ||
    fail "$name: --list exits $?"
  # shellcheck disable=SC2086
  "$KOVALIN" --image="$img" --dry-run $options "$folder" >"$SCRATCH/$name.dry" ||
    fail "$name: --dry-run exits $?"
  cmp -s "$img" "$before" || fail "$name: the dry run changed the image"
  local rc=0
  # shellcheck disable=SC2086
  "${RUN_UNDER[@]}" "$KOVALIN" --image="$img" $options "$folder" 2>"$SCRATCH/$name.err" || rc=$?
  [ "$rc" -eq 0 ] || fail "$name: the run exits $rc: $(cat "$SCRATCH/$name.err")"
  [ ! -s "$SCRATCH/$name.err" ] || fail "$name: the run said: $(cat "$SCRATCH/$name.err")"

  # The independent reader sees what the dry run printed (files only unless folders
  # are ordered, as --dry-run shows them).
  local shown_folders=""
  [[ $options == *--folders=* && $options != *--folders=stay* ]] && shown_folders=1
  local dirs=("$folder")
  if [[ $options == *--recursive* ]]; then
    mapfile -t dirs < <(sed -n 's/:$//p' "$SCRATCH/$name.dry")
  fi
  local d
  : >"$SCRATCH/$name.mdir"
  for d in "${dirs[@]}"; do
    [[ $options == *--recursive* ]] && { [ -s "$SCRATCH/$name.mdir" ] && echo; echo "$d:"; } >>"$SCRATCH/$name.mdir"
    image_order "$img" "$d" | { if [ -n "$shown_folders" ]; then cat; else grep -v '/$' || true; fi; } \
      >>"$SCRATCH/$name.mdir"
  done
  diff "$SCRATCH/$name.dry" "$SCRATCH/$name.mdir" >"$SCRATCH/$name.diff" ||
    fail "$name: mdir reads another order than the dry run printed: $(cat "$SCRATCH/$name.diff")"
  if [ "$expect" != "-" ]; then
    grep -v ':$' "$SCRATCH/$name.dry" | grep . >"$SCRATCH/$name.names" || true
    sort_check "$name" "$SCRATCH/$name.names" "$expect" "$options"
  fi
  image_dump "$img" "$SCRATCH/$name.files-after"
  diff -r "$SCRATCH/$name.files-before" "$SCRATCH/$name.files-after" >/dev/null ||
    fail "$name: a file's bytes changed"
  [ "$(find "$SCRATCH/$name.files-before" -type f | wc -l)" -gt 0 ] || fail "$name: no file was dumped"
  (cd "$SCRATCH/$name.files-before" && find . -type f -printf '%P %TY%Tm%Td%TH%TM\n' | sort) >"$SCRATCH/$name.dates-before"
  (cd "$SCRATCH/$name.files-after" && find . -type f -printf '%P %TY%Tm%Td%TH%TM\n' | sort) >"$SCRATCH/$name.dates-after"
  diff "$SCRATCH/$name.dates-before" "$SCRATCH/$name.dates-after" >/dev/null || fail "$name: a file's date changed"
  image_unchanged_meta "$before" "$img"
  fsck.fat -n "$img" >"$SCRATCH/$name.fsck" 2>&1 || fail "$name: fsck.fat: $(cat "$SCRATCH/$name.fsck")"
  # Ordered already: a second run writes nothing.
  cp "$img" "$before"
  # shellcheck disable=SC2086
  "$KOVALIN" --image="$img" $options "$folder" || fail "$name: the second run exits $?"
  cmp -s "$img" "$before" || fail "$name: the second run wrote to an ordered volume"
  echo "ok: $name"
}

# The names of one directory at a time (between the "PATH:" headings) are in order.
sort_check() {
  local name="$1" names="$2" expect="$3"
  python3 - "$SCRATCH/$name.dry" "$expect" <<'PY' || fail "$name: the names are not in the order asked for"
import sys
blocks, cur = [], []
for line in open(sys.argv[1], encoding='utf-8').read().split('\n'):
    if line.endswith(':'):
        continue
    if line == '':
        if cur: blocks.append(cur); cur = []
        continue
    cur.append(line)
if cur: blocks.append(cur)
key = sys.argv[2]
for names in blocks:
    if key == 'bytes':
        want = sorted(names, key=lambda n: n.encode())
    elif key == 'bytes-folders-first':
        want = sorted(names, key=lambda n: (not n.endswith('/'), n.rstrip('/').encode()))
    elif key == 'bytes-reverse':
        want = sorted(names, key=lambda n: n.encode(), reverse=True)
    else:
        sys.exit('unknown order ' + key)
    if names != want:
        print('got ', names, '\nwant', want, file=sys.stderr)
        sys.exit(1)
PY
}

# ---- FAT12: a 1.44 MB floppy whose root of 224 entries is full ----------------------
img="$SCRATCH/floppy.img"
mkfs.fat -C -F 12 -n FLOPPY "$img" 1440 >/dev/null
image_put "$img" "" "Track 07 - the long one.mp3" "zz top.txt" "Beta Song.mp3"
n=0
mkdir -p "$SCRATCH/fill"
while :; do
  n=$((n + 1))
  f="$SCRATCH/fill/$(printf 'f%03d.txt' $(( (n * 37) % 997 )))"
  [ -e "$f" ] && continue
  echo "$n" >"$f"
  mcopy -i "$img" "$f" ::/ 2>/dev/null || break
done
used=$(python3 - "$img" <<'PY'
import sys
b = open(sys.argv[1], 'rb').read()
root = 512 * (1 + 2 * 9)
print(sum(1 for k in range(224) if b[root + 32 * k] not in (0, 0xE5)))
PY
)
[ "$used" -eq 224 ] || fail "floppy: the root holds $used entries, not 224"
check_row floppy-full-root "$img" "--order=name" / bytes

# ---- FAT16: a small fixed root (64 entries), holes, a folder, long and Unicode names ----
img="$SCRATCH/fat16.img"
mkfs.fat -C -F 16 -r 64 -n SMALLROOT "$img" 20000 >/dev/null
image_put "$img" "" d.mp3 "Čajovna — 曲.mp3" /Photos a.mp3 "Another Long Name.mp3" c.mp3 b.mp3 \
  "Ünïcödé Song.txt" e.mp3
mdel -i "$img" ::/c.mp3 "::/Another Long Name.mp3"
image_put "$img" Photos z.jpg "Long photo name.jpg" a.jpg
check_row fat16-small-root "$img" "--order=name" / bytes
check_row fat16-reverse-folder "$img" "--order=name --reverse" /photos bytes-reverse
# A signal that interrupts every other read and write of the image changes nothing.
mkfs.fat -C -F 16 -n SIGNALS "$SCRATCH/signals.img" 20000 >/dev/null
image_put "$SCRATCH/signals.img" "" "zz long name.mp3" b.mp3 /Folder "A long name.mp3" a.mp3
RUN_UNDER=(with_fault --log "$SCRATCH/signals.trace" --path "$SCRATCH/signals.img" pread64,pwrite64 EINTR 2+2 --)
check_row fat16-interrupted "$SCRATCH/signals.img" "--order=name" / bytes
RUN_UNDER=()
[ "$(grep -c 'EINTR.*INJECTED' "$SCRATCH/signals.trace")" -ge 4 ] || fail "fat16-interrupted: the run was hardly interrupted"

# ---- FAT32: folders ordered too, recursively, and a folder inside the volume ----------
img="$SCRATCH/fat32.img"
mkfs.fat -C -F 32 -n STICK "$img" 40000 >/dev/null
image_put "$img" "" /Music "10 ten.mp3" "2 two.mp3" readme.txt /Art
image_put "$img" Music /Album "Zed.mp3" "alpha.mp3" "Mid song with a long name.mp3" /B-Sides
image_put "$img" Music/Album "03 c.mp3" "01 a.mp3" "02 b.mp3" "cover.jpg"
image_put "$img" Music/B-Sides "y.mp3" "x.mp3"
mdel -i "$img" ::/readme.txt
check_row fat32-recursive "$img" "--order=name --folders=first --recursive" / bytes-folders-first
check_row fat32-dos-order "$img" "" /Music/Album -
check_row fat32-exclude "$img" "--order=natural --exclude=cover.* --recursive" /music -

echo "PASS"
