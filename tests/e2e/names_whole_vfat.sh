# labels: e2e uml
# Names that the list reader would split or trim, and long names, are moved under their
# own names on FAT16 under the kernel's vfat driver, by copy and by --move: commas,
# blanks beside the first dot, a blank in front, names of 120 and 240 characters, and a
# file whose name is one half of a name with a comma. Each run: the on-disk order read
# from the unmounted image equals the order written here by hand and the dry run's,
# every file keeps its bytes and date, fsck.fat -n is clean, exit 0 and nothing on
# stderr.
source "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"
source "$KOVALIN_SOURCE_DIR/tests/lib/uml.sh"

need_uml
need_cmd fsck.fat

long120="Long $(printf 'x%.0s' $(seq 110)).mp3"
long240="$(printf 'Z%.0s' $(seq 236)).mp3"
# Written in this order, so that every file has to move.
NAMES=("Mr. Jones - Song.mp3" "World.mp3" " leading.mp3" "Hello, World.mp3" "Song .mp3" README
  "Artist, The - Track.mp3" "01. First.mp3" A.TXT "$long120" "$long240")
# By base name (the part before the first dot, blanks trimmed), byte by byte.
EXPECTED=("01. First.mp3" A.TXT "Artist, The - Track.mp3" "Hello, World.mp3" "$long120"
  "Mr. Jones - Song.mp3" README "Song .mp3" World.mp3 "$long240" " leading.mp3")

mkdir "$SCRATCH/files"
files=()
for n in "${NAMES[@]}"; do
  printf 'contents of %s\n' "$n" >"$SCRATCH/files/$n"
  touch -d "2019-05-0$(( ${#files[@]} % 9 + 1 )) 10:20:30" "$SCRATCH/files/$n"
  files+=("$SCRATCH/files/$n")
done
image="$SCRATCH/fat16.img"
make_fat_image "$image" 16 32
fat_put "$image" "" "${files[@]}"
printf '%s\n' "${EXPECTED[@]}" >"$SCRATCH/expected.txt"

cat >"$SCRATCH/guest.sh" <<'EOF2'
state() { for f in *; do [ -f "$f" ] && printf '%s %s %s\n' "$(stat -c '%Y %s' "$f")" "$(sha256sum <"$f" | cut -c1-16)" "$f"; done | sort; }
state >"$OUT/before.txt"
"$KOVALIN_BIN_DIR/kovalin" --dry-run $METHOD >"$OUT/dry.txt" 2>"$OUT/dry.err" || exit 1
rc=0
"$KOVALIN_BIN_DIR/kovalin" $METHOD >/dev/null 2>"$OUT/err" || rc=$?
echo "$rc" >"$OUT/rc"
state >"$OUT/after.txt"
EOF2

for METHOD in "" --move; do
  what="vfat ${METHOD:-copy}"
  cp "$image" "$SCRATCH/run.img"
  rc=0
  OUT="$SCRATCH" METHOD="$METHOD" UML_PASS_ENV="OUT METHOD" \
    uml_run "$SCRATCH/run.img" vfat "" "$SCRATCH/guest.sh" || rc=$?
  [ "$rc" -eq 0 ] || fail "$what: the guest failed ($rc)"
  grep -qE 'Sanitizer|ASan' "$SCRATCH/err" && skip "a sanitized build cannot run inside User-Mode Linux"
  [ "$(cat "$SCRATCH/rc")" = 0 ] || fail "$what: exit $(cat "$SCRATCH/rc"): $(cat "$SCRATCH/err")"
  [ ! -s "$SCRATCH/err" ] || fail "$what: stderr: $(cat "$SCRATCH/err")"
  [ ! -s "$SCRATCH/dry.err" ] || fail "$what: the dry run says: $(cat "$SCRATCH/dry.err")"
  fat_order "$SCRATCH/run.img" >"$SCRATCH/after-order.txt"
  diff "$SCRATCH/expected.txt" "$SCRATCH/after-order.txt" || fail "$what: the on-disk order is not the table's"
  diff "$SCRATCH/expected.txt" "$SCRATCH/dry.txt" || fail "$what: the dry run's order is not the table's"
  diff "$SCRATCH/before.txt" "$SCRATCH/after.txt" || fail "$what: a file changed its bytes or date"
  fsck.fat -n "$SCRATCH/run.img" >"$SCRATCH/fsck" 2>&1 || fail "$what: fsck.fat: $(cat "$SCRATCH/fsck")"
  echo "ok: $what: every name moved under its own name, in order"
done
echo ok
