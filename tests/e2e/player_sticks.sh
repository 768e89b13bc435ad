# labels: e2e uml
# What the player plays. Three FAT32 sticks filled as a Mac, Windows and a Linux desktop
# leave them (mtools writes the entries in that order: the systems' folders first, then
# each track with its AppleDouble file, Thumbs.db, desktop.ini, .Trash-1000...), each
# with an album folder. Under the kernel's vfat driver, mounted uid=,gid= and run as
# that ordinary user: `--check -p` is 3 and names the first entry out of place; `-p`
# puts the album first, the tracks in natural order, every junk entry after every
# track, as `mdir -a` reads the unmounted image; `--check -p` is then 0; the lines of
# `--list --numbers -r` are the order mdir reads, numbered as a player counts; fsck is
# clean. `--junk=delete` on a copy leaves no junk file, every folder and every track
# whole. `--stamp-times` leaves the times strictly ascending in the order, read from the
# image's entries. The same sticks ordered unmounted (`--image -p`, `--check` 3 then
# 0), and a Mac card under the kernel's exFAT driver, where -p keeps the folders in
# their places with one line, read back by tests/lib/exfat_order.py.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml
need_cmd mcopy mmd mattrib mdir fsck.fat python3 setpriv md5sum
export MTOOLS_SKIP_CHECK=1
USER_ID=1000
SRC="$SCRATCH/src"
mkdir -p "$SRC"
TRACKS=("10 Outro.mp3" "01 Intro.mp3" "3 Interlude.mp3" "02 Song.mp3")
IN_ORDER="01 Intro.mp3|02 Song.mp3|3 Interlude.mp3|10 Outro.mp3"
# The junk as these tests know it, apart from the program's table.
is_junk() { case "$1" in ._*|.DS_Store|.Spotlight-V100/|.fseventsd/|.Trashes/|Thumbs.db|desktop.ini|"System Volume Information/"|'$RECYCLE.BIN/'|.Trash-1000/) return 0 ;; esac; return 1; }
for t in "${TRACKS[@]}"; do head -c $(( ${#t} * 701 )) /dev/urandom >"$SRC/$t"; head -c 4096 /dev/zero >"$SRC/._$t"; done
head -c 6148 /dev/zero >"$SRC/.DS_Store"
printf 'thumbs' >"$SRC/Thumbs.db"
printf '[.ShellClassInfo]\r\n' >"$SRC/desktop.ini"
printf 'guid' >"$SRC/IndexerVolumeGuid"
printf 'x' >"$SRC/store.db"

# put IMG DIR NAME...: NAME copied from $SRC into DIR, in the order given.
put() { local img="$1" dir="$2" n; shift 2; for n in "$@"; do mcopy -i "$img" "$SRC/$n" "::/$dir"; done; }
# One folder as KIND fills it: its junk where that system writes it, the tracks between.
fill() {
  local img="$1" kind="$2" dir="$3" t
  case "$kind" in
    mac)
      for t in "${TRACKS[@]}"; do put "$img" "$dir" "$t" "._$t"; done
      put "$img" "$dir" .DS_Store ;;
    windows)
      put "$img" "$dir" desktop.ini "${TRACKS[@]}" Thumbs.db
      mattrib -i "$img" +h +s "::/${dir}desktop.ini" "::/${dir}Thumbs.db" ;;
    linux) put "$img" "$dir" "${TRACKS[@]}" ;;
  esac
}
# make_stick IMG KIND: the volume's own junk first, then the tracks and the album.
make_stick() {
  local img="$1" kind="$2"
  make_fat_image "$img" 32 40
  case "$kind" in
    mac) mmd -i "$img" ::/.Spotlight-V100 ::/.fseventsd ::/.Trashes
         put "$img" .Spotlight-V100/ store.db ;;
    windows) mmd -i "$img" "::/System Volume Information" '::/$RECYCLE.BIN'
             put "$img" "System Volume Information/" IndexerVolumeGuid ;;
    linux) mmd -i "$img" ::/.Trash-1000 ::/.Trash-1000/files ::/.Trash-1000/info ;;
  esac
  fill "$img" "$kind" ""
  mmd -i "$img" ::/Album
  fill "$img" "$kind" Album/
}
# entries IMG [DIR]: the names of DIR in on-disk order, hidden ones too, folders with "/".
entries() { mdir -a -b -i "$1" "::/${2:+$2/}" | sed "s|^::/${2:+$2/}||"; }
# check_order WHAT IMG DIR FIRST: FIRST ("Album/" or ""), then the tracks in natural
# order, then nothing but junk.
check_order() {
  local what="$1" img="$2" dir="$3" first="$4" names tracks="" seen_junk="" n
  mapfile -t names < <(entries "$img" "$dir")
  [ -z "$first" ] || [ "${names[0]}" = "$first" ] || fail "$what: $first is not first: ${names[*]}"
  for n in "${names[@]}"; do
    if is_junk "$n"; then seen_junk=1; continue; fi
    [ -z "$seen_junk" ] || fail "$what: $n comes after junk: $(printf '%s|' "${names[@]}")"
    case "$n" in *.mp3) tracks+="${tracks:+|}$n" ;; esac
  done
  [ "$tracks" = "$IN_ORDER" ] || fail "$what: the tracks stand $tracks"
}
# The names of a --numbers listing's part for DIR (".:" or "Album:"), numbers cut off.
numbered_names() {
  awk -v head="$2:" '$0 == head { taking = 1; next } taking && $0 == "" { exit }
    taking { line = substr($0, 14); sub(/  \[[a-z, ]*\]$/, "", line); print line }' "$1"
}
whole() { local img="$1" t; for t in "${TRACKS[@]}"; do mcopy -n -i "$img" "::/${2:+$2/}$t" "$SCRATCH/back"; cmp -s "$SCRATCH/back" "$SRC/$t" || fail "$t changed"; done; }

cat >"$SCRATCH/guest.sh" <<'EOF'
set -u
out="$1"; shift
as() { setpriv --reuid=$USER_ID --regid=$USER_ID --clear-groups "$@"; }
as "$KOVALIN" "$@" --check . >"$out.check1" 2>&1; echo $? >"$out.check1.rc"
as "$KOVALIN" "$@" . >"$out.out" 2>"$out.err"; echo $? >"$out.rc"
as "$KOVALIN" "$@" --check . >"$out.check2" 2>&1; echo $? >"$out.check2.rc"
as "$KOVALIN" --list --numbers -r . >"$out.numbers" 2>&1
EOF
export KOVALIN USER_ID
UML_PASS_ENV="KOVALIN USER_ID"

for kind in mac windows linux; do
  base="$SCRATCH/$kind.img"
  make_stick "$base" "$kind"
  for run in p delete stamp; do
    case "$run" in p) args=(-p) ;; delete) args=(-p --junk=delete) ;; stamp) args=(-p --stamp-times) ;; esac
    img="$SCRATCH/$kind.$run.img"; out="$SCRATCH/$kind.$run"; what="vfat $kind ${args[*]}"
    cp "$base" "$img"
    rc=0; uml_run "$img" vfat "uid=$USER_ID,gid=$USER_ID" "$SCRATCH/guest.sh" "$out" "${args[@]}" || rc=$?
    [ "$rc" = 0 ] || fail "$what: the guest: exit $rc"
    [ "$(cat "$out.rc")" = 0 ] || fail "$what: exit $(cat "$out.rc"): $(cat "$out.err")"
    [ "$(cat "$out.check1.rc")" = 3 ] && grep -q ": not in order: " "$out.check1" ||
      fail "$what: --check before: $(cat "$out.check1.rc") $(cat "$out.check1")"
    [ "$(cat "$out.check2.rc")" = 0 ] || fail "$what: --check after: $(cat "$out.check2")"
    fsck.fat -n "$img" >"$out.fsck" 2>&1 || fail "$what: fsck.fat: $(cat "$out.fsck")"
    for dir in "" Album; do
      check_order "$what ${dir:-/}" "$img" "$dir" "$([ -z "$dir" ] && echo Album/)"
      whole "$img" "$dir"
      [ "$(numbered_names "$out.numbers" "${dir:-.}")" = "$(entries "$img" "$dir")" ] ||
        fail "$what ${dir:-/}: --numbers shows $(numbered_names "$out.numbers" "${dir:-.}" | tr '\n' '|')"
    done
    case "$run" in
      p) grep -q '^   1      1  01 Intro.mp3$' "$out.numbers" || fail "$what: numbers: $(cat "$out.numbers")" ;;
      delete)
        for dir in "" Album; do
          left="$(entries "$img" "$dir" | while IFS= read -r n; do
            if is_junk "$n" && [ "${n%/}" = "$n" ]; then echo "$n"; fi
          done)"
          [ -z "$left" ] || fail "$what: junk files left: $left"
        done
        [ "$kind" = linux ] || grep -q "deleted " "$out.err" || fail "$what: no file named as deleted: $(cat "$out.err")"
        case "$kind" in
          mac) [ "$(entries "$img" "" | grep -c '/$')" = 4 ] || fail "$what: a folder went: $(entries "$img" "")" ;;
          windows) entries "$img" "" | grep -qx "System Volume Information/" || fail "$what: the Windows folder went" ;;
        esac ;;
      stamp)
        for dir in "" Album; do
          times="$(python3 "$TESTS_LIB/fat_slots.py" "$img" "$dir" times | awk '$2 == "f" { print $1 }')"
          [ "$(wc -l <<<"$times")" -ge 4 ] || fail "$what ${dir:-/}: the times of too few files: $times"
          sort -n -c -u <<<"$times" 2>/dev/null || fail "$what ${dir:-/}: times not ascending: $(python3 "$TESTS_LIB/fat_slots.py" "$img" "$dir" times | tr '\n' '|')"
        done ;;
    esac
    echo "ok: $what"
  done

  # Unmounted: the same stick through --image.
  img="$SCRATCH/$kind.image.img"; cp "$base" "$img"; what="image $kind"
  rc=0; "$KOVALIN" --image="$img" -p --check >"$SCRATCH/c1" 2>&1 || rc=$?
  [ "$rc" = 3 ] && grep -q "the first entry out of place" "$SCRATCH/c1" || fail "$what: --check before: $rc $(cat "$SCRATCH/c1")"
  "$KOVALIN" --image="$img" -p >"$SCRATCH/o" 2>&1 || fail "$what: $(cat "$SCRATCH/o")"
  "$KOVALIN" --image="$img" -p --check >"$SCRATCH/c2" 2>&1 || fail "$what: --check after: $(cat "$SCRATCH/c2")"
  "$KOVALIN" --image="$img" --list --numbers -r >"$SCRATCH/n" 2>&1 || fail "$what: --list: $(cat "$SCRATCH/n")"
  fsck.fat -n "$img" >"$SCRATCH/f" 2>&1 || fail "$what: fsck.fat: $(cat "$SCRATCH/f")"
  for dir in "" Album; do
    check_order "$what ${dir:-/}" "$img" "$dir" "$([ -z "$dir" ] && echo Album/)"
    whole "$img" "$dir"
    [ "$(numbered_names "$SCRATCH/n" "/${dir}")" = "$(entries "$img" "$dir")" ] ||
      fail "$what ${dir:-/}: --numbers shows $(numbered_names "$SCRATCH/n" "/$dir" | tr '\n' '|')"
  done
  echo "ok: $what"
done

# The kernel's exFAT driver: a Mac card made in the guest, ordered as the user.
if uml_available exfat; then
  cat >"$SCRATCH/mac_exfat.sh" <<'EOF'
set -eu
mkdir .Spotlight-V100 .fseventsd Album
cp "$SRC/store.db" .Spotlight-V100/
for d in . Album; do
  for t in "10 Outro.mp3" "01 Intro.mp3" "3 Interlude.mp3" "02 Song.mp3"; do cp "$SRC/$t" "$SRC/._$t" "$d/"; done
  cp "$SRC/.DS_Store" "$d/"
done
EOF
  img="$SCRATCH/mac.exfat.img"; out="$SCRATCH/exfat"
  make_exfat_image "$img" 64
  rc=0; SRC="$SRC" UML_PASS_ENV="SRC" uml_run "$img" exfat "" "$SCRATCH/mac_exfat.sh" || rc=$?
  [ "$rc" = 0 ] || fail "exfat: making the card: exit $rc"
  cp "$img" "$SCRATCH/mac.exfat.image.img"
  folders_before="$(python3 "$TESTS_LIB/exfat_order.py" "$img" | grep '/$')"
  rc=0; uml_run "$img" exfat "uid=$USER_ID,gid=$USER_ID" "$SCRATCH/guest.sh" "$out" -p || rc=$?
  [ "$rc" = 0 ] || fail "exfat: the guest: exit $rc"
  [ "$(cat "$out.rc")" = 0 ] || fail "exfat -p: exit $(cat "$out.rc"): $(cat "$out.err")"
  [ "$(grep -c 'folders keep their places' "$out.err")" = 1 ] || fail "exfat -p: stderr: $(cat "$out.err")"
  [ "$(cat "$out.check1.rc")" = 3 ] && [ "$(cat "$out.check2.rc")" = 0 ] ||
    fail "exfat --check: $(cat "$out.check1.rc") then $(cat "$out.check2.rc"): $(cat "$out.check2")"
  fsck.exfat -n "$img" >"$out.fsck" 2>&1 || fail "exfat: fsck.exfat: $(cat "$out.fsck")"
  [ "$(python3 "$TESTS_LIB/exfat_order.py" "$img" | grep '/$')" = "$folders_before" ] || fail "exfat: a folder moved"
  for image in "$img" "$SCRATCH/mac.exfat.image.img"; do
    [ "$image" = "$img" ] || "$KOVALIN" --image="$image" -p >"$SCRATCH/o" 2>&1 || fail "exfat --image: $(cat "$SCRATCH/o")"
    for dir in "" Album; do
      tracks="" seen_junk=""
      while IFS= read -r n; do
        # Folders keep their places under the driver: only junk files count here.
        if is_junk "$n"; then [ "${n%/}" != "$n" ] || seen_junk=1; continue; fi
        [ -z "$seen_junk" ] || [ "${n%/}" != "$n" ] || fail "exfat $image ${dir:-/}: $n after junk"
        case "$n" in *.mp3) tracks+="${tracks:+|}$n" ;; esac
      done < <(python3 "$TESTS_LIB/exfat_order.py" "$image" "$dir")
      [ "$tracks" = "$IN_ORDER" ] || fail "exfat $image ${dir:-/}: the tracks stand $tracks"
    done
  done
  [ "$(numbered_names "$out.numbers" Album)" = "$(python3 "$TESTS_LIB/exfat_order.py" "$img" Album)" ] ||
    fail "exfat: --numbers shows $(numbered_names "$out.numbers" Album | tr '\n' '|')"
  fsck.exfat -n "$SCRATCH/mac.exfat.image.img" >"$out.fsck" 2>&1 || fail "exfat --image: fsck.exfat: $(cat "$out.fsck")"
  echo "ok: exfat mac -p, mounted and as an image"
fi
