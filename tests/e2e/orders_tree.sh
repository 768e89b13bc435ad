# labels: e2e root uml
# A stick of albums in folders and loose files, ordered in one run by
# --order=natural --folders=first --recursive: on FAT32 under the kernel's vfat driver
# (read back from the unmounted image with mtools, folder by folder, and checked with
# fsck.fat) and on btrfs, by copy and by --move. --exclude keeps cover.jpg's entry
# (case-blind on FAT), --dry-run prints exactly what the run makes, a link to a folder
# is never followed, and every file keeps its bytes and date.
source "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"
source "$KOVALIN_SOURCE_DIR/tests/lib/uml.sh"
source "$KOVALIN_SOURCE_DIR/tests/lib/volumes.sh"

need_uml
need_loop
need_cmd fsck.fat

# Made in this order, so that no folder starts out in its place.
TREE=(cover.jpg "Track 10.mp3" "Album 10/" "Album 10/Side B.mp3" "track 2.mp3" "Abba Gold/"
      "Abba Gold/10 Outro.mp3" "Album 9/" "Album 9/9 x.mp3" "Album 9/CD 2/" "Album 9/CD 2/10 a.mp3"
      "Album 10/Side A.mp3" "Abba Gold/2 Song.mp3" "track 1.mp3" "Album 9/10 x.mp3"
      "Album 9/CD 2/2 b.mp3" "Abba Gold/1 Intro.mp3")

# The orders written out by hand: folders first, digit runs by value, case second.
declare -A EXPECTED=(
  [.]=$'Abba Gold/\nAlbum 9/\nAlbum 10/\ntrack 1.mp3\ntrack 2.mp3\nTrack 10.mp3'
  ["Abba Gold"]=$'1 Intro.mp3\n2 Song.mp3\n10 Outro.mp3'
  ["Album 9"]=$'CD 2/\n9 x.mp3\n10 x.mp3'
  ["Album 9/CD 2"]=$'2 b.mp3\n10 a.mp3'
  ["Album 10"]=$'Side A.mp3\nSide B.mp3'
)
FOLDERS=(. "Abba Gold" "Album 9" "Album 9/CD 2" "Album 10")
# The dry run walks the folders in the order the run leaves them.
DRY=$'.:\n'"${EXPECTED[.]}"
for f in "${FOLDERS[@]:1}"; do DRY+=$'\n\n'"$f:"$'\n'"${EXPECTED[$f]}"; done
OPTIONS=(--order=natural --folders=first --recursive)

mkdir "$SCRATCH/src"
for entry in "${TREE[@]}"; do
  case "$entry" in
    */) mkdir "$SCRATCH/src/$entry" ;;
    *) printf 'bytes of %s\n' "$entry" >"$SCRATCH/src/$entry"; touch -d '2021-06-0'"$(( ${#entry} % 9 + 1 ))"' 10:20:30' "$SCRATCH/src/$entry" ;;
  esac
done
# Name, size, date and a checksum of every file.
inventory() { (cd "$1" && find . -type f ! -name '*.sh' -printf '%P %s %TY-%Tm-%Td %TH:%TM\n' | sort && find . -type f -exec md5sum {} + | sort -k2); }
inventory "$SCRATCH/src" >"$SCRATCH/inventory.before"

# FAT32 under vfat: the image written as mtools writes it, entry by entry.
image="$SCRATCH/stick.img"
make_fat_image "$image" 32 40
for entry in "${TREE[@]}"; do
  case "$entry" in
    */) MTOOLS_SKIP_CHECK=1 mmd -i "$image" "::/${entry%/}" ;;
    *) MTOOLS_SKIP_CHECK=1 mcopy -m -i "$image" "$SCRATCH/src/$entry" "::/$entry" ;;
  esac
done
cat >"$SCRATCH/guest.sh" <<'SH'
set -u
"$KOVALIN_BIN_DIR/kovalin" --dry-run $OPTIONS --exclude='COVER.*' >"$OUT/dry.txt" 2>"$OUT/dry.err" || exit 11
"$KOVALIN_BIN_DIR/kovalin" $METHOD $OPTIONS --exclude='COVER.*' >/dev/null 2>"$OUT/err" </dev/null || exit 12
cd "$MNT" && find . -type f -printf '%P %s %TY-%Tm-%Td %TH:%TM\n' | sort >"$OUT/inventory.after" &&
  find . -type f -exec md5sum {} + | sort -k2 >>"$OUT/inventory.after"
SH
check_fat() {  # IMAGE LABEL
  local folder got
  fsck.fat -n "$1" >"$SCRATCH/fsck.txt" 2>&1 || { cat "$SCRATCH/fsck.txt" >&2; fail "$2: fsck.fat -n found errors"; }
  for folder in "${FOLDERS[@]}"; do
    got="$(fat_order "$1" "${folder#.}")"
    if [ "$folder" = . ]; then
      [ "$got" = "cover.jpg"$'\n'"${EXPECTED[.]}" ] || fail "$2: root on disk:"$'\n'"$got"
    else
      [ "$got" = "${EXPECTED[$folder]}" ] || fail "$2: '$folder' on disk:"$'\n'"$got"
    fi
  done
}
for METHOD in "" --move; do
  cp "$image" "$SCRATCH/run.img"
  rc=0
  OUT="$SCRATCH" METHOD="$METHOD" OPTIONS="${OPTIONS[*]}" UML_PASS_ENV="OUT METHOD OPTIONS" \
    uml_run "$SCRATCH/run.img" vfat "" "$SCRATCH/guest.sh" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$SCRATCH"/*err >&2; fail "vfat ${METHOD:-copy}: the guest script exited $rc"; }
  [ "$(cat "$SCRATCH/dry.txt")" = "$DRY" ] || { cat "$SCRATCH/dry.txt" >&2; fail "vfat: --dry-run printed another order"; }
  [ "$(cat "$SCRATCH/dry.err")" = "kovalin: cover.jpg keeps its place: it is excluded" ] || fail "vfat: dry run's stderr: $(cat "$SCRATCH/dry.err")"
  [ ! -s "$SCRATCH/err" ] || { cat "$SCRATCH/err" >&2; fail "vfat ${METHOD:-copy}: the run had something to say"; }
  check_fat "$SCRATCH/run.img" "vfat ${METHOD:-copy}"
  diff "$SCRATCH/inventory.before" "$SCRATCH/inventory.after" || fail "vfat ${METHOD:-copy}: a file changed"
done

# btrfs: readdir follows the order in which entries were made. A link to a folder
# stays a link and is not entered; the exclusion is exact there.
with_btrfs_loop MNT
for METHOD in "" --move; do
  dir="$MNT/stick${METHOD}"
  mkdir "$dir"
  for entry in "${TREE[@]}"; do
    case "$entry" in
      */) mkdir "$dir/$entry" ;;
      *) cp -p "$SCRATCH/src/$entry" "$dir/$entry" ;;
    esac
  done
  ln -s "Album 9" "$dir/link"
  (cd "$dir" && "$KOVALIN" --dry-run "${OPTIONS[@]}" --exclude='cover.*' --exclude=link >"$SCRATCH/dry.txt" 2>"$SCRATCH/dry.err") ||
    fail "btrfs: the dry run failed"
  [ "$(cat "$SCRATCH/dry.txt")" = "$DRY" ] || { cat "$SCRATCH/dry.txt" >&2; fail "btrfs: --dry-run printed another order"; }
  rc=0
  "$KOVALIN" $METHOD "${OPTIONS[@]}" --exclude='cover.*' "$dir" >/dev/null 2>"$SCRATCH/err" </dev/null || rc=$?
  [ "$rc" -eq 0 ] || { cat "$SCRATCH/err" >&2; fail "btrfs ${METHOD:-copy}: exit $rc"; }
  for folder in "${FOLDERS[@]}"; do
    got="$(cd "$dir/$folder" && ls -f -p | grep -v '^\.\.\?/$' || true)"
    if [ "$folder" = . ]; then
      [ "$got" = "cover.jpg"$'\n'"link"$'\n'"${EXPECTED[.]}" ] || fail "btrfs ${METHOD:-copy}: root:"$'\n'"$got"
    else
      [ "$got" = "${EXPECTED[$folder]}" ] || fail "btrfs ${METHOD:-copy}: '$folder':"$'\n'"$got"
    fi
  done
  [ -L "$dir/link" ] || fail "btrfs: the link is no longer a link"
  inventory "$dir" >"$SCRATCH/inventory.after"
  diff "$SCRATCH/inventory.before" "$SCRATCH/inventory.after" || fail "btrfs ${METHOD:-copy}: a file changed"
done
echo ok
