# labels: e2e root uml
# The orders by tags, by a playlist, without prefixes or case, with junk last and by a
# seeded shuffle, on FAT32 under the kernel's vfat driver (read back from the unmounted
# image with mtools and checked with fsck.fat), on exFAT under the kernel's exfat driver
# (read back with tests/lib/exfat_order.py, fsck.exfat) and on btrfs, by copy and by --move:
# --dry-run prints exactly the order the run makes, every file keeps its bytes and its
# date, and reading the tags leaves even the access time alone. The tagged files are
# made by ffmpeg (ID3v2.3, ID3v2.4, ID3v1 alone, FLAC and Ogg Vorbis comments, MP4).
source "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"
source "$KOVALIN_SOURCE_DIR/tests/lib/uml.sh"
source "$KOVALIN_SOURCE_DIR/tests/lib/volumes.sh"

need_uml
need_uml exfat
need_loop
need_cmd fsck.fat fsck.exfat python3
need_cmd ffmpeg

# A twentieth of a second of a tone, with the tags asked for and no others.
tone() {  # FILE FFMPEG-OPTIONS...
  local file="$1"
  shift
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=440:duration=0.05" -map_metadata -1 \
    -fflags +bitexact -flags:a +bitexact "$@" "$file" || fail "ffmpeg could not make $file"
}
src="$SCRATCH/src"
mkdir -p "$src/Tags" "$src/Mix" "$src/Bands" "$src/Shuffle"
tone "$src/Tags/Intro.mp3" -id3v2_version 3 -metadata track=3/12 -metadata disc=1/2
tone "$src/Tags/Finale.mp3" -id3v2_version 4 -metadata track=1/12 -metadata disc=2/2
# ID3v1 alone: ffmpeg writes it only beside ID3v2, so its 128 bytes go onto a bare file.
tone "$SCRATCH/both.mp3" -id3v2_version 3 -write_id3v1 1 -metadata title=Old -metadata track=2
tone "$src/Tags/Old.mp3" -id3v2_version 0
tail -c 128 "$SCRATCH/both.mp3" >>"$src/Tags/Old.mp3"
[ "$(tail -c 128 "$src/Tags/Old.mp3" | head -c 3)" = TAG ] || fail "no ID3v1 tag on Old.mp3"
tone "$src/Tags/Five.flac" -metadata TRACKNUMBER=5
tone "$src/Tags/Four.ogg" -c:a libvorbis -metadata TRACKNUMBER=4/12
tone "$src/Tags/Seven.m4a" -c:a aac -metadata track=7/12 -metadata disc=1/2
tone "$src/Tags/None.mp3" -id3v2_version 0
printf 'fLaC\0\0\0\042 this is no stream info' >"$src/Tags/Broken.flac"
printf 'jpeg\n' >"$src/Tags/cover.jpg"
for f in a.mp3 "B b.mp3" c.mp3 d.mp3 ._d.mp3; do printf '%s\n' "$f" >"$src/Mix/$f"; done
for f in "The Who.mp3" ABBA.mp3 "A Tribe.mp3" "the Beatles.mp3" Queen.mp3; do printf '%s\n' "$f" >"$src/Bands/$f"; done
for n in 1 2 3 4 5 6 7 8; do printf '%s\n' "$n" >"$src/Shuffle/song $n.mp3"; done
n=0
while IFS= read -r -d '' f; do
  n=$((n + 1))
  touch -d "2021-06-0$((n % 9 + 1)) 10:20:30" "$f"
done < <(find "$src" -type f -print0)

# The orders written out by hand. Tags: disc, then track; untagged in natural order.
TAGS=$'Old.mp3\nIntro.mp3\nFour.ogg\nFive.flac\nSeven.m4a\nFinale.mp3\nBroken.flac\ncover.jpg\nNone.mp3'
TAGS_ERR="kovalin: Broken.flac: its tags cannot be read; it follows the files with track numbers"
# The playlist's files first (c.mp3 named in another case: found on FAT only), then by
# name without case, the AppleDouble file last.
MIX_FAT=$'c.mp3\nB b.mp3\na.mp3\nalbum.m3u8\nd.mp3\n._d.mp3'
MIX_BTRFS=$'B b.mp3\na.mp3\nalbum.m3u8\nc.mp3\nd.mp3\n._d.mp3'
BANDS=$'ABBA.mp3\nthe Beatles.mp3\nQueen.mp3\nA Tribe.mp3\nThe Who.mp3'
BANDS_OPTIONS=(--order=natural "--ignore-prefix=The " "--ignore-prefix=a ")
# The playlist: CR LF, #EXTINF, a path through "./", a file:// URL with a percent
# escape (written where the volume is mounted), an entry that is not there.
playlist() {  # FOLDER -> the playlist's bytes
  printf '#EXTM3U\r\n#EXTINF:10,C\r\n./C.MP3\r\n#EXTINF:10,B\r\nfile://%s/B%%20b.mp3\r\n#EXTINF:-1,Gone\r\ngone.mp3\r\n' "$1"
}

inventory() {  # DIR: name, size, date and checksum of every file
  (cd "$1" && find . -type f ! -name album.m3u8 -printf '%P %s %TY-%Tm-%Td %TH:%TM\n' | sort &&
    find . -type f ! -name album.m3u8 -exec md5sum {} + | sort -k2)
}
inventory "$src" >"$SCRATCH/inventory.before"

# Runs in the ordered volume (as the guest, or on the host for btrfs): every order,
# its dry run first; the access times of the tagged files around the dry run. Writes
# DIR.dry, DIR.err, DIR.run-err and the inventory into $OUT.
cat >"$SCRATCH/orders.sh" <<'SH'
set -u
kovalin="$KOVALIN_BIN_DIR/kovalin"
cd "$ROOT" || exit 10
# Reading tags must not stamp the access: each file's access time set before its
# modification time, which relatime would otherwise update on the first read.
touch -a -d '2020-01-01 12:00' Tags/*
stat -c '%n %.9X %.9Y %.9Z' Tags/* >"$OUT/atime.before"
run() {  # DIR OPTIONS...
  local dir="$1"
  shift
  "$kovalin" --dry-run "$@" "$dir" >"$OUT/$dir.dry" 2>"$OUT/$dir.err" || return 11
  [ "$dir" = Tags ] && stat -c '%n %.9X %.9Y %.9Z' Tags/* >"$OUT/atime.after"
  "$kovalin" $METHOD "$@" "$dir" >/dev/null 2>"$OUT/$dir.run-err" </dev/null || return 12
}
run Tags --order=tags || exit $?
run Mix --playlist=Mix/album.m3u8 --order=name --ignore-case --last='._*' || exit $?
run Bands --order=natural "--ignore-prefix=The " "--ignore-prefix=a " || exit $?
run Shuffle --order=random --seed=7 || exit $?
find . -type f ! -name album.m3u8 -printf '%P %s %TY-%Tm-%Td %TH:%TM\n' | sort >"$OUT/inventory.after"
find . -type f ! -name album.m3u8 -exec md5sum {} + | sort -k2 >>"$OUT/inventory.after"
SH

# check LABEL MIX ORDER-OF-FOLDER-COMMAND: what the run printed and left on disk.
check() {
  local label="$1" mix="$2" order_of="$3" dir expected got
  for dir in Tags Mix Bands Shuffle; do
    case "$dir" in
      Tags) expected="$TAGS" ;;
      Mix) expected="$mix" ;;
      Bands) expected="$BANDS" ;;
      Shuffle) expected="$(cat "$SCRATCH/Shuffle.dry")" ;;
    esac
    [ "$(cat "$SCRATCH/$dir.dry")" = "$expected" ] ||
      fail "$label: the dry run of $dir printed:"$'\n'"$(cat "$SCRATCH/$dir.dry")"
    got="$($order_of "$dir")"
    [ "$got" = "$expected" ] || fail "$label: $dir on disk:"$'\n'"$got"
    # (On exFAT --move copies, and one line says so.)
    without_copy_note "$SCRATCH/$dir.run-err" >"$SCRATCH/$dir.run-rest"
    [ ! -s "$SCRATCH/$dir.run-rest" ] || [ "$dir" = Tags ] || [ "$dir" = Mix ] ||
      fail "$label: the run of $dir said: $(cat "$SCRATCH/$dir.run-err")"
  done
  [ "$(cat "$SCRATCH/Tags.err")" = "$TAGS_ERR" ] || fail "$label: the tags' dry run said: $(cat "$SCRATCH/Tags.err")"
  [ "$(without_copy_note "$SCRATCH/Tags.run-err")" = "$TAGS_ERR" ] ||
    fail "$label: the tags' run said: $(cat "$SCRATCH/Tags.run-err")"
  grep -q "gone.mp3 is in the playlist but not in the folder" "$SCRATCH/Mix.err" ||
    fail "$label: no note of the missing entry: $(cat "$SCRATCH/Mix.err")"
  # The shuffle holds every name, not in name order, and the seed makes it again.
  [ "$(sort <"$SCRATCH/Shuffle.dry")" = "$(printf 'song %s.mp3\n' 1 2 3 4 5 6 7 8)" ] ||
    fail "$label: the shuffle lost names"
  [ "$(cat "$SCRATCH/Shuffle.dry")" != "$(printf 'song %s.mp3\n' 1 2 3 4 5 6 7 8)" ] ||
    fail "$label: seed 7 left the names in order"
  diff "$SCRATCH/atime.before" "$SCRATCH/atime.after" || fail "$label: reading the tags changed a date"
  diff "$SCRATCH/inventory.before" "$SCRATCH/inventory.after" || fail "$label: a file changed"
}

# FAT32 under vfat: the image written as mtools writes it, with the playlist made where
# the guest mounts the volume.
image="$SCRATCH/stick.img"
make_fat_image "$image" 32 40
for dir in Tags Mix Bands Shuffle; do
  MTOOLS_SKIP_CHECK=1 mmd -i "$image" "::/$dir"
  for f in "$src/$dir"/* "$src/$dir"/.[!.]*; do
    [ -e "$f" ] || continue
    MTOOLS_SKIP_CHECK=1 mcopy -m -i "$image" "$f" "::/$dir/"
  done
done
cat >"$SCRATCH/guest.sh" <<'SH'
printf '#EXTM3U\r\n#EXTINF:10,C\r\n./C.MP3\r\n#EXTINF:10,B\r\nfile://%s/Mix/B%%20b.mp3\r\n#EXTINF:-1,Gone\r\ngone.mp3\r\n' "$MNT" >"$MNT/Mix/album.m3u8"
ROOT="$MNT" bash "$OUT/orders.sh"
SH
fat_folder() { fat_order "$image_run" "$1"; }
for METHOD in "" --move; do
  image_run="$SCRATCH/run.img"
  cp "$image" "$image_run"
  rc=0
  OUT="$SCRATCH" METHOD="$METHOD" UML_PASS_ENV="OUT METHOD" \
    uml_run "$image_run" vfat "" "$SCRATCH/guest.sh" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$SCRATCH"/*err >&2; fail "vfat ${METHOD:-copy}: the guest script exited $rc"; }
  fsck.fat -n "$image_run" >"$SCRATCH/fsck.txt" 2>&1 ||
    { cat "$SCRATCH/fsck.txt" >&2; fail "vfat ${METHOD:-copy}: fsck.fat -n found errors"; }
  check "vfat ${METHOD:-copy}" "$MIX_FAT" fat_folder
done

# The desktop's mount, uid=,gid=: its user reads the tags, and the access dates stay.
cat >"$SCRATCH/user.sh" <<'SH'
cd "$MNT/Tags" || exit 10
touch -a -d '2020-01-01 12:00' ./*
stat -c '%n %.9X %.9Y %.9Z' ./* >"$OUT/user.before"
setpriv --reuid=1000 --regid=1000 --clear-groups "$KOVALIN_BIN_DIR/kovalin" --dry-run --order=tags \
  >"$OUT/user.dry" 2>"$OUT/user.err" || exit 11
stat -c '%n %.9X %.9Y %.9Z' ./* >"$OUT/user.after"
SH
rc=0
OUT="$SCRATCH" UML_PASS_ENV="OUT" uml_run "$image" vfat "uid=1000,gid=1000" "$SCRATCH/user.sh" || rc=$?
[ "$rc" -eq 0 ] || { cat "$SCRATCH/user.err" >&2; fail "vfat uid=1000: the guest script exited $rc"; }
[ "$(cat "$SCRATCH/user.dry")" = "$TAGS" ] || fail "vfat uid=1000: the dry run printed:"$'\n'"$(cat "$SCRATCH/user.dry")"
[ "$(cat "$SCRATCH/user.err")" = "$TAGS_ERR" ] || fail "vfat uid=1000: the dry run said: $(cat "$SCRATCH/user.err")"
diff "$SCRATCH/user.before" "$SCRATCH/user.after" || fail "vfat uid=1000: reading the tags changed a date"

# exFAT under the kernel's driver: the card written in the guest, names case-blind there.
make_exfat_image "$SCRATCH/card.img" 64
cat >"$SCRATCH/exfat.sh" <<'SH'
cp -r --preserve=timestamps "$OUT/src/." "$MNT/" || exit 9
printf '#EXTM3U\r\n#EXTINF:10,C\r\n./C.MP3\r\n#EXTINF:10,B\r\nfile://%s/Mix/B%%20b.mp3\r\n#EXTINF:-1,Gone\r\ngone.mp3\r\n' "$MNT" >"$MNT/Mix/album.m3u8"
ROOT="$MNT" bash "$OUT/orders.sh"
SH
exfat_folder() { python3 "$TESTS_LIB/exfat_order.py" "$card" "$1"; }
for METHOD in "" --move; do
  card="$SCRATCH/card-run.img"
  cp "$SCRATCH/card.img" "$card"
  rc=0
  OUT="$SCRATCH" METHOD="$METHOD" UML_PASS_ENV="OUT METHOD" uml_run "$card" exfat "" "$SCRATCH/exfat.sh" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$SCRATCH"/*err >&2; fail "exfat ${METHOD:-copy}: the guest script exited $rc"; }
  fsck.exfat -n "$card" >"$SCRATCH/fsck.txt" 2>&1 ||
    { cat "$SCRATCH/fsck.txt" >&2; fail "exfat ${METHOD:-copy}: fsck.exfat -n found errors"; }
  check "exfat ${METHOD:-copy}" "$MIX_FAT" exfat_folder
done

# btrfs: readdir follows the order in which entries were made; names are exact there.
with_btrfs_loop MNT
btrfs_folder() { (cd "$ROOT/$1" && ls -f | grep -v '^\.\.\?$' || true); }
for METHOD in "" --move; do
  ROOT="$MNT/stick${METHOD}"
  mkdir "$ROOT"
  cp -a "$src/." "$ROOT/"
  playlist "$ROOT/Mix" >"$ROOT/Mix/album.m3u8"
  rc=0
  ROOT="$ROOT" OUT="$SCRATCH" METHOD="$METHOD" bash "$SCRATCH/orders.sh" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$SCRATCH"/*err >&2; fail "btrfs ${METHOD:-copy}: the orders script exited $rc"; }
  check "btrfs ${METHOD:-copy}" "$MIX_BTRFS" btrfs_folder
  grep -q "C.MP3 is in the playlist but not in the folder" "$SCRATCH/Mix.err" ||
    fail "btrfs: the entry in another case is not told: $(cat "$SCRATCH/Mix.err")"
done

# --recursive: a PLS outside the volume with absolute paths (one with a percent escape,
# as some players write them); each folder puts first the files it names there. An entry in a folder that is not there, and one outside the
# tree, are told once at the start.
tree="$MNT/tree"
mkdir -p "$tree/Album/CD 1" "$tree/Album/CD 2" "$tree/Album/Extras"
for f in "CD 1/a.mp3" "CD 1/b.mp3" "CD 2/c.mp3" "CD 2/d.mp3"; do printf '%s\n' "$f" >"$tree/Album/$f"; done
printf 'e\n' >"$tree/Album/Extras/e.mp3"
printf '[playlist]\nFile2=%s\nFile1=%s\nFile3=%s\nFile4=/elsewhere/y.mp3\nFile5=%s\nNumberOfEntries=5\n' \
  "$tree/Album/CD%201/b.mp3" "$tree/Album/CD 2/d.mp3" "$tree/Album/CD 3/x.mp3" "$tree/Album/Extras/e.mp3" >"$SCRATCH/tree.pls"
TREE_DRY=$'Album:\nCD 1/\nCD 2/\n\nAlbum/CD 1:\nb.mp3\na.mp3\n\nAlbum/CD 2:\nd.mp3\nc.mp3'
TREE_ERR="kovalin: $tree/Album/CD 3/x.mp3 is in the playlist but its folder is not there
kovalin: /elsewhere/y.mp3 is in the playlist but outside the folders ordered; it is left out
kovalin: $tree/Album/Extras/e.mp3 is in the playlist but in an excluded folder; it is left out
kovalin: Album: already in order on disk; nothing moves
kovalin: Extras/ keeps its place: it is excluded"
TREE_OPTIONS=(--recursive --folders=first --order=natural --playlist="$SCRATCH/tree.pls" --exclude=Extras)
(cd "$tree" && "$KOVALIN" --dry-run "${TREE_OPTIONS[@]}" Album >"$SCRATCH/tree.dry" 2>"$SCRATCH/tree.err") ||
  fail "btrfs --recursive: the dry run failed: $(cat "$SCRATCH/tree.err")"
[ "$(cat "$SCRATCH/tree.dry")" = "$TREE_DRY" ] || fail "btrfs --recursive: the dry run printed:"$'\n'"$(cat "$SCRATCH/tree.dry")"
[ "$(cat "$SCRATCH/tree.err")" = "$TREE_ERR" ] || fail "btrfs --recursive: the dry run said: $(cat "$SCRATCH/tree.err")"
(cd "$tree" && "$KOVALIN" --move "${TREE_OPTIONS[@]}" Album >/dev/null 2>"$SCRATCH/tree.run-err" </dev/null) ||
  fail "btrfs --recursive: the run failed: $(cat "$SCRATCH/tree.run-err")"
for folder in "CD 1" "CD 2"; do
  got="$(cd "$tree/Album/$folder" && ls -f | grep -v '^\.\.\?$')"
  [ "$got" = "$(sed -n "/^Album\/$folder:\$/,/^\$/p" "$SCRATCH/tree.dry" | sed '1d;/^$/d')" ] ||
    fail "btrfs --recursive: $folder on disk:"$'\n'"$got"
done
# A listed file that is excluded is there: it keeps its place, and is not called missing.
(cd "$MNT/stick" && "$KOVALIN" --dry-run --playlist=Mix/album.m3u8 --exclude='B b.mp3' Mix >"$SCRATCH/ex.dry" 2>"$SCRATCH/ex.err") ||
  fail "--exclude with --playlist failed: $(cat "$SCRATCH/ex.err")"
grep -q "B b.mp3 keeps its place: it is excluded" "$SCRATCH/ex.err" && ! grep -q "B%20b\|B b.mp3 is in the playlist" "$SCRATCH/ex.err" ||
  fail "--exclude with --playlist said: $(cat "$SCRATCH/ex.err")"

# Without --seed the seed chosen is told, and with it the same order comes again.
"$KOVALIN" --dry-run --order=random "$MNT/stick/Shuffle" >"$SCRATCH/chosen.dry" 2>"$SCRATCH/chosen.err" ||
  fail "--order=random without a seed failed: $(cat "$SCRATCH/chosen.err")"
seed="$(sed -n 's/^kovalin: --order=random --seed=\([0-9]*\)$/\1/p' "$SCRATCH/chosen.err")"
[ -n "$seed" ] || fail "no seed told: $(cat "$SCRATCH/chosen.err")"
"$KOVALIN" --dry-run --order=random --seed="$seed" "$MNT/stick/Shuffle" >"$SCRATCH/again.dry" 2>"$SCRATCH/again.err"
cmp -s "$SCRATCH/chosen.dry" "$SCRATCH/again.dry" && [ ! -s "$SCRATCH/again.err" ] ||
  fail "--seed=$seed made another order, or said: $(cat "$SCRATCH/again.err")"
# --list shows what is on disk and needs no playlist to read.
"$KOVALIN" --list --playlist=/nonexistent.m3u --order=random "$tree/Album/CD 1" >"$SCRATCH/list.txt" 2>"$SCRATCH/list.err" ||
  fail "--list with order options failed: $(cat "$SCRATCH/list.err")"
[ "$(cat "$SCRATCH/list.txt")" = $'b.mp3\na.mp3' ] && [ ! -s "$SCRATCH/list.err" ] ||
  fail "--list: $(cat "$SCRATCH/list.txt" "$SCRATCH/list.err")"
echo ok
