# labels: e2e root uml
# Every order key in both engines, on one FAT32 image and on one exFAT card: each
# case's dry run on the volume mounted under the kernel's vfat (exfat) driver and on the
# unmounted image (--image) prints the same order line by line; the image run then
# leaves that order on the volume, read back with mtools (tests/lib/exfat_order.py) and
# checked with fsck.fat (fsck.exfat). The tags are read from the files' clusters inside
# the image (ID3v2.3, ID3v2.4, ID3v1 alone, FLAC and Ogg Vorbis comments, MP4); the
# playlist is read from inside the image, or from the host.
source "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"
source "$KOVALIN_SOURCE_DIR/tests/lib/uml.sh"

need_uml
need_cmd fsck.fat mcopy mmd ffmpeg python3

tone() {  # FILE FFMPEG-OPTIONS...
  local file="$1"
  shift
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=440:duration=0.05" -map_metadata -1 \
    -fflags +bitexact -flags:a +bitexact "$@" "$file" || fail "ffmpeg could not make $file"
}
src="$SCRATCH/src"
mkdir -p "$src/Tags" "$src/Mix" "$src/Bands" "$src/Times"
tone "$src/Tags/Intro.mp3" -id3v2_version 3 -metadata track=3/12 -metadata disc=1/2
tone "$src/Tags/Finale.mp3" -id3v2_version 4 -metadata track=1/12 -metadata disc=2/2
tone "$SCRATCH/both.mp3" -id3v2_version 3 -write_id3v1 1 -metadata title=Old -metadata track=2
tone "$src/Tags/Old.mp3" -id3v2_version 0
tail -c 128 "$SCRATCH/both.mp3" >>"$src/Tags/Old.mp3"
tone "$src/Tags/Five.flac" -metadata TRACKNUMBER=5
tone "$src/Tags/Four.ogg" -c:a libvorbis -metadata TRACKNUMBER=4/12
tone "$src/Tags/Seven.m4a" -c:a aac -metadata track=7/12 -metadata disc=1/2
tone "$src/Tags/None.mp3" -id3v2_version 0
printf 'fLaC\0\0\0\042 this is no stream info' >"$src/Tags/Broken.flac"
printf 'jpeg\n' >"$src/Tags/cover.jpg"
for f in a.mp3 "B b.mp3" c.mp3 d.mp3 ._d.mp3 "song 10.mp3" "song 9.mp3"; do
  printf '%s\n' "$f" >"$src/Mix/$f"
done
printf '#EXTM3U\r\n#EXTINF:10,C\r\n./C.MP3\r\nd.mp3\r\ngone.mp3\r\n' >"$src/Mix/album.m3u"
printf 'B b.mp3\nsong 9.mp3\n' >"$src/Mix/host.m3u"
cp "$src/Mix/host.m3u" "$SCRATCH/host.m3u"
for f in "The Who.mp3" ABBA.mp3 "A Tribe.mp3" "the Beatles.mp3" Queen.mp3 "Track 2.mp3" "Track 10.mp3"; do
  printf '%s\n' "$f" >"$src/Bands/$f"
done
for f in late.mp3 early.mp3 middle.mp3 first.mp3 last.mp3; do
  printf '%s\n' "$f" >"$src/Times/$f"
done
touch -d "2021-06-05 10:00:00" "$src/Times/late.mp3"
touch -d "2021-06-02 10:00:00" "$src/Times/early.mp3"
touch -d "2021-06-03 10:00:00" "$src/Times/middle.mp3"
touch -d "2021-06-01 10:00:00" "$src/Times/first.mp3"
touch -d "2021-06-07 10:00:00" "$src/Times/last.mp3"

image="$SCRATCH/stick.img"
make_fat_image "$image" 32 40
for dir in Tags Mix Bands Times; do
  MTOOLS_SKIP_CHECK=1 mmd -i "$image" "::/$dir"
  for f in "$src/$dir"/* "$src/$dir"/.[!.]*; do
    [ -e "$f" ] || continue
    MTOOLS_SKIP_CHECK=1 mcopy -m -i "$image" "$f" "::/$dir/"
  done
done

# The cases: FOLDER, then the options; "@PLAYLIST@" stands for the playlist inside the
# volume, as each engine names it, and "@HOST@" for a file of the host to the image
# engine, its entries read from the folder ordered (the mounted engine reads the same
# bytes from the folder's own copy). "_" in an option stands for a blank.
cat >"$SCRATCH/cases" <<'CASES'
Tags --order=tags
Tags --order=tags --reverse
Tags --order=name
Mix --order=dos
Mix --order=name --ignore-case --last=._*
Mix --order=natural
Mix --playlist=@PLAYLIST@ --order=name --ignore-case
Mix --playlist=@HOST@ --order=natural
Bands --order=natural --ignore-prefix=The_ --ignore-prefix=a_
Bands --order=name --reverse
Times --order=time
Times --order=time --reverse
Bands --order=random --seed=7
CASES

# The mounted engine, in the guest: each case's dry run into $OUT/mounted.N (on exFAT the
# files are first written by the kernel's driver, each file's clusters one run).
cat >"$SCRATCH/guest.sh" <<'SH'
set -u
cd "$MNT" || exit 10
if [ -n "${FILL:-}" ]; then cp -r --preserve=timestamps "$FILL/." "$MNT/" || exit 9; fi
n=0
while read -r dir options; do
  n=$((n + 1))
  options="${options//@PLAYLIST@/Mix/album.m3u}"
  options="${options//@HOST@/Mix/host.m3u}"
  args=()
  for word in $options; do args+=("${word//_/ }"); done
  "$KOVALIN_BIN_DIR/kovalin" --dry-run "${args[@]}" "$dir" >"$OUT/mounted.$n" 2>"$OUT/mounted.$n.err" ||
    echo "exit $?" >>"$OUT/mounted.$n.err"
done <"$OUT/cases"
SH

# both LABEL IMAGE FSTYPE FSCK ORDER-OF: the mounted dry runs in the guest (the image
# then holds what the guest left), the image's dry runs on the host, compared line by
# line; then each case's image run on a copy, read back by ORDER-OF and checked by FSCK.
both() {
  local label="$1" img="$2" fstype="$3" fsck="$4" order_of="$5" n dir options
  rm -f "$SCRATCH"/mounted.* "$SCRATCH"/image.*
  OUT="$SCRATCH" UML_PASS_ENV="OUT FILL" uml_run "$img" "$fstype" "" "$SCRATCH/guest.sh" ||
    fail "$label: the guest script failed"
  n=0
  while read -r dir options; do
    n=$((n + 1))
    options="${options//@PLAYLIST@//Mix/album.m3u}"
    options="${options//@HOST@/$SCRATCH/host.m3u}"
    args=()
    for word in $options; do args+=("${word//_/ }"); done
    "$KOVALIN_BIN_DIR/kovalin" --image="$img" --dry-run "${args[@]}" "/$dir" \
      >"$SCRATCH/image.$n" 2>"$SCRATCH/image.$n.err" ||
      fail "$label case $n ($dir $options): the image's dry run failed: $(cat "$SCRATCH/image.$n.err")"
    [ -s "$SCRATCH/mounted.$n" ] ||
      fail "$label case $n ($dir $options): the mounted dry run printed nothing: $(cat "$SCRATCH/mounted.$n.err")"
    diff "$SCRATCH/mounted.$n" "$SCRATCH/image.$n" >"$SCRATCH/diff.$n" ||
      fail "$label case $n ($dir $options): the engines differ (mounted < > image):"$'\n'"$(cat "$SCRATCH/diff.$n")"
    run="$SCRATCH/run.img"
    cp "$img" "$run"
    "$KOVALIN_BIN_DIR/kovalin" --image="$run" "${args[@]}" "/$dir" >/dev/null 2>"$SCRATCH/run.$n.err" ||
      fail "$label case $n ($dir $options): the image run failed: $(cat "$SCRATCH/run.$n.err")"
    $fsck -n "$run" >"$SCRATCH/fsck.txt" 2>&1 || fail "$label case $n: $fsck -n: $(cat "$SCRATCH/fsck.txt")"
    got="$($order_of "$run" "$dir")"
    [ "$got" = "$(cat "$SCRATCH/image.$n")" ] ||
      fail "$label case $n ($dir $options): the volume holds:"$'\n'"$got"
    printf '%-6s %-4s %-6s %-55s %s\n' "$label" "$n" "$dir" "$options" "$(paste -sd' ' "$SCRATCH/image.$n")"
  done <"$SCRATCH/cases"
  # The notes are the mounted run's: a tag that cannot be read, a playlist entry not there.
  grep -q "Broken.flac: its tags cannot be read" "$SCRATCH/image.1.err" ||
    fail "$label: the image run did not tell of Broken.flac: $(cat "$SCRATCH/image.1.err")"
  grep -q "gone.mp3 is in the playlist but not in the folder" "$SCRATCH/image.7.err" ||
    fail "$label: the image run did not tell of gone.mp3: $(cat "$SCRATCH/image.7.err")"
  # The tags were read in the image: Old.mp3 (ID3v1 alone) is track 2, first.
  [ "$(head -1 "$SCRATCH/image.1")" = Old.mp3 ] || fail "$label: the tags' order: $(cat "$SCRATCH/image.1")"
}

FILL="" both FAT32 "$image" vfat fsck.fat fat_order
if uml_available exfat && command -v fsck.exfat >/dev/null; then
  make_exfat_image "$SCRATCH/card.img" 64
  exfat_order() { python3 "$TESTS_LIB/exfat_order.py" "$1" "$2"; }
  FILL="$src" both exFAT "$SCRATCH/card.img" exfat fsck.exfat exfat_order
elif [ -n "${CI:-}" ]; then
  fail "no exFAT in User-Mode Linux here"
else
  echo "exFAT skipped: no exFAT in User-Mode Linux here"
fi
echo PASS
