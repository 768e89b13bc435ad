# labels: e2e uml
# The desktop's exFAT card: the kernel's own exfat driver (User-Mode Linux), mounted
# uid=,gid= for the user. Each card is made in the guest with deleted entries between
# the files (holes of 1 to 5 entries), folders between them, names of 1 to 255
# characters and Unicode names, a used card of 300 names, and albums. For each card:
# the layout derived from readdir's offsets equals the one read from the device (as
# root); then `kovalin --move --order=natural` runs as root and, on a copy, as the user
# (`--recursive` over the albums; their folders keep their places, as no folder is moved
# on this driver). Each run: exit 0, nothing on stderr but the one line that says the
# files are copied (--move copies on this driver), no placeholder left, the order the image holds (read from its bytes by
# tests/lib/exfat_order.py) is the dry run's, the same for root and the user, and
# `fsck.exfat -n` is clean.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml exfat
need_cmd python3 setpriv md5sum
PROBE="$KOVALIN_BIN_DIR/slots_probe"
[ -x "$PROBE" ] || fail "no $PROBE"
ORDER="$TESTS_LIB/exfat_order.py"
USER_ID=1000

# ---- the cards, made in the guest ---------------------------------------------------
cat >"$SCRATCH/make.sh" <<'EOF'
set -euo pipefail
mk() { local n; for n in "$@"; do head -c $(( (${#n} * 997) % 6000 + 1 )) /dev/urandom >"$n"; done; }
long() { printf "%0${1}d" 0 | tr 0 "$2"; }   # long N CHAR: N times CHAR
case "$1" in
  holes)  # in the root and in a folder: holes of 1..5 entries, folders between files
    for d in . Music; do
      [ "$d" = . ] || mkdir Music
      ( cd "$d"
        # A three-entry file, then a folder: once the files leave, a 3-entry gap in front.
        mk zz.mp3
        mkdir DIR0
        mk "Kilo Long File Name 01.mp3" four-entry-name-xx.mp3 x.mp3 "five entry name is this one here ok.mp3" \
           "Lima 02.mp3" five-entry-name-is-this-one-here-ok2.mp3 b.mp3
        mkdir DIR1
        mk "a name of three entries.mp3" "$(long 255 z)" c.mp3
        mkdir "Ünïcödé — 日本語"
        mk "Ünïcödé — 日本語 🎵 track.mp3" y.mp3 "e.mp3"
        # Holes: 3, 4 and 5 entries; then a 3-set into a 4-hole (1 left), into a 5-hole (2 left).
        rm x.mp3 four-entry-name-xx.mp3 "five entry name is this one here ok.mp3" five-entry-name-is-this-one-here-ok2.mp3
        mk q1.mp3 q2.mp3 q3.mp3
        mk "Zulu Song Long Name.mp3" "$(long 1 w)" )
    done ;;
  used)  # 300 names written in byte order (not the natural one), every seventh deleted
    for i in $(seq 1 300 | sort); do mk "Track $i of the used card$( [ $((i % 3)) = 0 ] && echo ' with a longer name')".mp3; done
    for i in $(seq 7 7 300); do rm "Track $i of the used card"*.mp3; done ;;
  albums)  # folders of tracks, written out of order, with deleted tracks
    for a in "Album 10" "Album 2" "Album 1"; do
      mkdir "$a"
      for t in 12 3 10 1 2 11 7; do mk "$a/Track $t.flac" "$a/tmp $t.flac"; done
      rm "$a"/tmp*
    done
    mk "cover 10.jpg" "cover 9.jpg" ;;
esac
EOF

# ---- one run in the guest -------------------------------------------------------------
cat >"$SCRATCH/run.sh" <<'EOF'
set -uo pipefail
who="$1" dir="$2" out="$3"
shift 3
as() { if [ "$who" = user ]; then setpriv --reuid=$USER_ID --regid=$USER_ID --clear-groups "$@"; else "$@"; fi; }
cd "$dir"
# The layout without the device (as the user) is the device's (as root).
"$PROBE" device >"$out.device" || echo "device read failed: $?" >>"$out.err"
as "$PROBE" offsets >"$out.offsets" || echo "offsets read failed: $?" >>"$out.err"
as "$KOVALIN" --dry-run "$@" >"$out.dry"
if [ "$who" = plain ]; then
  # Renames out and back in the dry run's order, as a naive tool makes them.
  mkdir hold && while IFS= read -r f; do mv -- "$f" hold/; done <"$out.dry" &&
    while IFS= read -r f; do mv -- "hold/$f" .; done <"$out.dry" && rmdir hold
  echo $? >"$out.rc"
  exit 0
fi
rc=0
as "$KOVALIN" --move "$@" >"$out.out" 2>>"$out.err" || rc=$?
echo "$rc" >"$out.rc"
EOF
export PROBE KOVALIN USER_ID
UML_PASS_ENV="PROBE KOVALIN USER_ID"

# files_of IMG DIR: the files of DIR in on-disk order.
files_of() { python3 "$ORDER" "$1" "$2" | grep -v '/$' || true; }

for card in holes used albums; do
  base="$SCRATCH/$card.img"
  make_exfat_image "$base" 64
  rc=0; uml_run "$base" exfat "" "$SCRATCH/make.sh" "$card" || rc=$?
  [ "$rc" = 0 ] || fail "$card: making the card: exit $rc"
  if [ "$card" = holes ]; then
    # The card shows the hazard: plain renames in table order land out of it.
    img="$SCRATCH/plain.img"; cp "$base" "$img"; out="$SCRATCH/plain"; : >"$out.err"
    rc=0; uml_run "$img" exfat "" "$SCRATCH/run.sh" plain . "$out" --order=natural || rc=$?
    [ "$rc" = 0 ] && [ "$(cat "$out.rc")" = 0 ] || fail "plain renames: exit $rc"
    [ "$(files_of "$img" "")" != "$(cat "$out.dry")" ] || fail "the card shows no hazard"
    echo "ok: plain renames land out of order: $(files_of "$img" "" | head -3 | tr '\n' '|')"
  fi
  case "$card" in
    holes) dirs=(. Music); args=(--order=natural) ;;
    used) dirs=(.); args=(--order=natural) ;;
    albums) dirs=(.); args=(--order=natural --recursive) ;;
  esac
  for dir in "${dirs[@]}"; do
    for who in root user; do
      img="$SCRATCH/$card.$who.img"
      cp "$base" "$img"
      out="$SCRATCH/$card.${dir//\//_}.$who"
      : >"$out.err"
      rc=0; uml_run "$img" exfat "uid=$USER_ID,gid=$USER_ID" "$SCRATCH/run.sh" "$who" "$dir" "$out" "${args[@]}" || rc=$?
      what="$card ($dir) as $who"
      [ "$rc" = 0 ] || fail "$what: the guest: exit $rc"
      [ "$(cat "$out.rc")" = 0 ] || fail "$what: exit $(cat "$out.rc"): $(cat "$out.err")"
      grep -q 'each file is copied instead' "$out.err" || fail "$what: the copies are not told: $(cat "$out.err")"
      without_copy_note "$out.err" | { grep -v ': ordered, with the notes above$' || true; } >"$out.rest"
      [ ! -s "$out.rest" ] || fail "$what: stderr: $(cat "$out.rest")"
      diff "$out.device" "$out.offsets" >&2 || fail "$what: the layout from the offsets is not the device's"
      fsck.exfat -n "$img" >"$out.fsck" 2>&1 || fail "$what: fsck.exfat -n: $(cat "$out.fsck")"
      d="${dir#.}"
      if [ "$card" = albums ]; then
        [ "$(python3 "$ORDER" "$img" | grep '/$')" = $'Album 10/\nAlbum 2/\nAlbum 1/' ] ||
          fail "$what: the folders did not keep their places: $(python3 "$ORDER" "$img" | tr '\n' '|')"
        for a in "Album 1" "Album 2" "Album 10"; do
          expected="$(for t in 1 2 3 7 10 11 12; do echo "Track $t.flac"; done)"
          [ "$(files_of "$img" "$a")" = "$expected" ] || fail "$what: $a: $(files_of "$img" "$a" | tr '\n' '|')"
        done
        [ "$(files_of "$img" "")" = $'cover 9.jpg\ncover 10.jpg' ] || fail "$what: root files: $(files_of "$img" "" | tr '\n' '|')"
      else
        [ "$(files_of "$img" "$d")" = "$(cat "$out.dry")" ] ||
          fail "$what: the image's order is not the dry run's: $(files_of "$img" "$d" | tr '\n' '|')"
      fi
      ! python3 "$ORDER" "$img" "$d" | grep -qi '^ZK[0-9]*\.KVS$' || fail "$what: a placeholder is left"
      python3 "$ORDER" "$img" "$d" >"$out.order"
      echo "ok: $what"
    done
    cmp "$SCRATCH/$card.${dir//\//_}.root.order" "$SCRATCH/$card.${dir//\//_}.user.order" ||
      fail "$card ($dir): the user's order is not root's"
  done
done
echo PASS
