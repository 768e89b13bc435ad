# labels: e2e root uml
# --rules on a stick with music, audiobooks, podcasts and a kids' folder, in both
# engines with --recursive: the mounted run under the kernel's vfat driver and the image
# run each leave every folder in its rule's order (the music in the command line's),
# read back with mtools and checked with fsck.fat; both dry runs name the rule that
# orders each folder; no file is written on the stick. A malformed rule is refused with
# its line before anything moves.
source "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"
source "$KOVALIN_SOURCE_DIR/tests/lib/uml.sh"

need_uml
need_cmd fsck.fat mcopy mmd ffmpeg

tone() {  # FILE FFMPEG-OPTIONS...
  local file="$1"
  shift
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=440:duration=0.05" -map_metadata -1 \
    -fflags +bitexact -flags:a +bitexact "$@" "$file" || fail "ffmpeg could not make $file"
}
src="$SCRATCH/src"
mkdir -p "$src/Music" "$src/Audiobooks/Book 1" "$src/Audiobooks/Book 2" "$src/Podcasts" "$src/Kids"
for f in "Track 10.mp3" "Track 1.mp3" "Track 2.mp3"; do printf '%s\n' "$f" >"$src/Music/$f"; done
tone "$src/Audiobooks/Book 1/Chapter A.mp3" -id3v2_version 3 -metadata track=3
tone "$src/Audiobooks/Book 1/Chapter B.mp3" -id3v2_version 4 -metadata track=1
tone "$src/Audiobooks/Book 1/Chapter C.m4a" -c:a aac -metadata track=2
tone "$src/Audiobooks/Book 2/Part 1.ogg" -c:a libvorbis -metadata TRACKNUMBER=2
tone "$src/Audiobooks/Book 2/Part 2.flac" -metadata TRACKNUMBER=1
touch -d "2021-03-02 08:00:00" "$src/Podcasts/Episode 2.mp3"
touch -d "2021-03-01 08:00:00" "$src/Podcasts/Episode 1.mp3"
touch -d "2021-03-03 08:00:00" "$src/Podcasts/Episode 3.mp3"
for f in mango.mp3 apple.mp3 zebra.mp3; do printf '%s\n' "$f" >"$src/Kids/$f"; done
printf 'zebra.mp3\r\napple.mp3\r\n' >"$src/Kids/order.m3u"

image="$SCRATCH/stick.img"
make_fat_image "$image" 32 40
while IFS= read -r -d '' dir; do
  MTOOLS_SKIP_CHECK=1 mmd -i "$image" "::/${dir#"$src"/}"
done < <(find "$src" -mindepth 1 -type d -print0 | sort -z)
while IFS= read -r -d '' f; do
  MTOOLS_SKIP_CHECK=1 mcopy -m -i "$image" "$f" "::/${f#"$src"/}"
done < <(find "$src" -type f -print0 | sort -z)

cat >"$SCRATCH/rules.txt" <<'RULES'
# How each folder of the stick is ordered; the command line orders the rest.
Audiobooks/**  --order=tags
Podcasts       --order=time --reverse
Kids           --playlist=Kids/order.m3u
RULES
cat >"$SCRATCH/bad.txt" <<'RULES'
Audiobooks/**  --order=tags

Kids  --move
RULES

expected() {  # FOLDER -> its entries in the order the rules make
  case "$1" in
    Music) printf '%s\n' "Track 1.mp3" "Track 2.mp3" "Track 10.mp3" ;;
    "Audiobooks/Book 1") printf '%s\n' "Chapter B.mp3" "Chapter C.m4a" "Chapter A.mp3" ;;
    "Audiobooks/Book 2") printf '%s\n' "Part 2.flac" "Part 1.ogg" ;;
    Podcasts) printf '%s\n' "Episode 3.mp3" "Episode 2.mp3" "Episode 1.mp3" ;;
    Kids) printf '%s\n' zebra.mp3 apple.mp3 mango.mp3 order.m3u ;;
  esac
}
check_stick() {  # LABEL IMAGE
  local label="$1" img="$2" dir got
  fsck.fat -n "$img" >"$SCRATCH/fsck.txt" 2>&1 || fail "$label: fsck.fat -n: $(cat "$SCRATCH/fsck.txt")"
  for dir in Music "Audiobooks/Book 1" "Audiobooks/Book 2" Podcasts Kids; do
    got="$(fat_order "$img" "$dir")"
    [ "$got" = "$(expected "$dir")" ] || fail "$label: $dir holds:"$'\n'"$got"
  done
  # Nothing was written on the stick but the order: the same files, no new one.
  [ "$(MTOOLS_SKIP_CHECK=1 mdir -/ -b -i "$img" ::/ | sort)" = "$(MTOOLS_SKIP_CHECK=1 mdir -/ -b -i "$image" ::/ | sort)" ] ||
    fail "$label: the stick holds other files than before"
}
told() {  # LABEL FILE FOLDER RULE
  grep -qxF "kovalin: $3: ordered by $4" "$2" || fail "$1: the dry run did not say '$3: ordered by $4':"$'\n'"$(cat "$2")"
}

# The mounted engine: the malformed rules first (refused, nothing moved), then the dry
# run and the run.
cat >"$SCRATCH/guest.sh" <<'SH'
cd "$MNT" || exit 10
ls -f Kids >"$OUT/kids.before"
"$KOVALIN_BIN_DIR/kovalin" --recursive --order=natural --rules="$OUT/bad.txt" . >/dev/null 2>"$OUT/bad.err"
echo $? >"$OUT/bad.rc"
ls -f Kids >"$OUT/kids.after"
"$KOVALIN_BIN_DIR/kovalin" --dry-run --recursive --order=natural --rules="$OUT/rules.txt" . \
  >"$OUT/mounted.dry" 2>"$OUT/mounted.err" || exit 11
"$KOVALIN_BIN_DIR/kovalin" --recursive --order=natural --rules="$OUT/rules.txt" . \
  >/dev/null 2>"$OUT/mounted.run-err" || exit 12
SH
# --unmount as root: the same rules, but for the kids' playlist (a stick's playlist is
# named by the mount's paths), carried out by the image engine between umount and mount.
cat >"$SCRATCH/unmount.sh" <<'SH'
cd / || exit 10
"$KOVALIN_BIN_DIR/kovalin" --unmount --recursive --order=natural --rules="$OUT/unmount.txt" "$MNT" \
  >/dev/null 2>"$OUT/unmount.err" || exit 13
"$KOVALIN_BIN_DIR/kovalin" --unmount --recursive --rules="$OUT/rules.txt" "$MNT" \
  >/dev/null 2>"$OUT/unmount-playlist.err"
echo $? >"$OUT/unmount-playlist.rc"
SH
grep -v '^Kids' "$SCRATCH/rules.txt" >"$SCRATCH/unmount.txt"
mounted="$SCRATCH/mounted.img"
cp "$image" "$mounted"
rc=0
OUT="$SCRATCH" UML_PASS_ENV="OUT" uml_run "$mounted" vfat "" "$SCRATCH/guest.sh" || rc=$?
[ "$rc" -eq 0 ] || fail "the guest script exited $rc: $(cat "$SCRATCH"/mounted*err 2>/dev/null)"
[ "$(cat "$SCRATCH/bad.rc")" = 2 ] || fail "mounted: the malformed rules exited $(cat "$SCRATCH/bad.rc")"
grep -q "bad.txt:3: '--move' is no order option" "$SCRATCH/bad.err" ||
  fail "mounted: the malformed rule was told as: $(cat "$SCRATCH/bad.err")"
diff "$SCRATCH/kids.before" "$SCRATCH/kids.after" || fail "mounted: the malformed rules moved something"
check_stick mounted "$mounted"
told mounted "$SCRATCH/mounted.err" "Audiobooks/Book 1" "$SCRATCH/rules.txt:2"
told mounted "$SCRATCH/mounted.err" Podcasts "$SCRATCH/rules.txt:3"
told mounted "$SCRATCH/mounted.err" Kids "$SCRATCH/rules.txt:4"
told mounted "$SCRATCH/mounted.err" Music "the command line"

unmounted="$SCRATCH/unmounted.img"
cp "$image" "$unmounted"
rc=0
OUT="$SCRATCH" UML_PASS_ENV="OUT" uml_run "$unmounted" vfat "" "$SCRATCH/unmount.sh" || rc=$?
[ "$rc" -eq 0 ] || fail "--unmount: the guest script exited $rc: $(cat "$SCRATCH/unmount.err")"
[ "$(cat "$SCRATCH/unmount-playlist.rc")" = 2 ] &&
  grep -q "rules.txt:4: a rule's --playlist and --unmount cannot be combined" "$SCRATCH/unmount-playlist.err" ||
  fail "--unmount with a rule's playlist: $(cat "$SCRATCH/unmount-playlist.err")"
expected_kids=$'apple.mp3\nmango.mp3\norder.m3u\nzebra.mp3'
for dir in Music "Audiobooks/Book 1" "Audiobooks/Book 2" Podcasts; do
  [ "$(fat_order "$unmounted" "$dir")" = "$(expected "$dir")" ] ||
    fail "--unmount: $dir holds:"$'\n'"$(fat_order "$unmounted" "$dir")"
done
[ "$(fat_order "$unmounted" Kids)" = "$expected_kids" ] || fail "--unmount: Kids holds: $(fat_order "$unmounted" Kids)"
fsck.fat -n "$unmounted" >"$SCRATCH/fsck.txt" 2>&1 || fail "--unmount: fsck.fat -n: $(cat "$SCRATCH/fsck.txt")"

# The image engine on the same stick: the malformed rules leave every byte as it was.
run="$SCRATCH/run.img"
cp "$image" "$run"
rc=0
"$KOVALIN_BIN_DIR/kovalin" --image="$run" --recursive --order=natural --rules="$SCRATCH/bad.txt" \
  >/dev/null 2>"$SCRATCH/bad.err" || rc=$?
[ "$rc" -eq 2 ] || fail "image: the malformed rules exited $rc"
grep -q "bad.txt:3: '--move' is no order option" "$SCRATCH/bad.err" ||
  fail "image: the malformed rule was told as: $(cat "$SCRATCH/bad.err")"
cmp -s "$image" "$run" || fail "image: the malformed rules changed the image"
"$KOVALIN_BIN_DIR/kovalin" --image="$run" --dry-run --recursive --order=natural --rules="$SCRATCH/rules.txt" \
  >"$SCRATCH/image.dry" 2>"$SCRATCH/image.err" || fail "image: the dry run failed: $(cat "$SCRATCH/image.err")"
cmp -s "$image" "$run" || fail "image: the dry run changed the image"
"$KOVALIN_BIN_DIR/kovalin" --image="$run" --recursive --order=natural --rules="$SCRATCH/rules.txt" \
  >/dev/null 2>"$SCRATCH/image.run-err" || fail "image: the run failed: $(cat "$SCRATCH/image.run-err")"
check_stick image "$run"
told image "$SCRATCH/image.err" "/Audiobooks/Book 1" "$SCRATCH/rules.txt:2"
told image "$SCRATCH/image.err" /Podcasts "$SCRATCH/rules.txt:3"
told image "$SCRATCH/image.err" /Kids "$SCRATCH/rules.txt:4"
told image "$SCRATCH/image.err" /Music "the command line"
# A rule's playlist is read from inside the folder ordered only: a link on a volume that
# has links (here the host's scratch, with --force) that leads out of it is refused.
mkdir -p "$SCRATCH/linked/top/Kids" "$SCRATCH/linked/outside"
printf 'secret.mp3\n' >"$SCRATCH/linked/outside/list.m3u"
: >"$SCRATCH/linked/top/Kids/a.mp3"
ln -s ../../outside/list.m3u "$SCRATCH/linked/top/Kids/order.m3u"
rc=0
"$KOVALIN_BIN_DIR/kovalin" --force --dry-run --recursive --rules="$SCRATCH/rules.txt" "$SCRATCH/linked/top" \
  >/dev/null 2>"$SCRATCH/linked.err" || rc=$?
[ "$rc" -eq 2 ] && grep -q "rules.txt:4: cannot read the playlist 'Kids/order.m3u'" "$SCRATCH/linked.err" ||
  fail "a rule's playlist through a link out of the folder was not refused ($rc): $(cat "$SCRATCH/linked.err")"
! grep -q secret "$SCRATCH/linked.err" || fail "the playlist outside was read"

# Both engines show the same orders.
diff <(grep -v ':$' "$SCRATCH/mounted.dry") <(grep -v ':$' "$SCRATCH/image.dry") ||
  fail "the engines' dry runs differ"
for dir in Music "Audiobooks/Book 1" "Audiobooks/Book 2" Podcasts Kids; do
  printf '%-18s %s\n' "$dir" "$(fat_order "$run" "$dir" | paste -sd, -)"
done
echo PASS
