# labels: e2e uml
# --number under the name rules of other drivers. msdos (8.3 names only): the prefix
# preset's names (a blank, more than eight characters) are refused before anything
# changes, dfplayer's are made and undone. The kernel's exFAT driver (where --move
# copies): prefix renames in order, read back from the image's bytes, and undo puts the
# old names back; fsck clean after each.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml msdos
need_uml exfat
need_cmd mcopy mdir fsck.fat fsck.exfat python3
export MTOOLS_SKIP_CHECK=1
mkdir -p "$SCRATCH/state"
export XDG_STATE_HOME="$SCRATCH/state" UML_PASS_ENV="XDG_STATE_HOME"

IMG="$SCRATCH/msdos.img"
make_fat_image "$IMG" 16 20
for n in TRACK10.MP3 TRACK2.MP3 INTRO.MP3; do echo "$n" >"$SCRATCH/$n"; mcopy -i "$IMG" "$SCRATCH/$n" ::/; done
cat >"$SCRATCH/msdos.sh" <<'GUEST'
K="$KOVALIN_BIN_DIR/kovalin"
"$K" --move --order=natural --number=prefix . >/dev/null 2>"$1.prefix"; echo "prefix=$?"
ls -A | tr '\n' '|' >"$1.untouched"
"$K" --move --order=natural --number=dfplayer . >/dev/null 2>"$1.err"; echo "dfplayer=$?"
ls -A | tr '\n' '|' >"$1.renamed"
"$K" --move --number=undo . >/dev/null 2>>"$1.err"; echo "undo=$?"
GUEST
rc=0; out="$(uml_run "$IMG" msdos "" "$SCRATCH/msdos.sh" "$SCRATCH/m")" || rc=$?
[ "$rc" = 0 ] || fail "msdos guest: $rc $out"
[ "$(echo $out)" = "prefix=8 dfplayer=0 undo=0" ] || fail "msdos: $out $(cat "$SCRATCH/m.prefix" "$SCRATCH/m.err")"
[ "$(cat "$SCRATCH/m.prefix")" = "kovalin: .: cannot renumber intro.mp3 -> 001 intro.mp3: it is not an 8.3 name (eight characters, a dot, three)" ] ||
  fail "msdos prefix: $(cat "$SCRATCH/m.prefix")"
[ "$(cat "$SCRATCH/m.untouched")" = "intro.mp3|track10.mp3|track2.mp3|" ] || fail "msdos refusal changed: $(cat "$SCRATCH/m.untouched")"
[ "$(cat "$SCRATCH/m.renamed")" = "001.mp3|002.mp3|003.mp3|" ] || fail "msdos dfplayer: $(cat "$SCRATCH/m.renamed")"
[ "$(fat_order "$IMG" | tr '\n' '|')" = "INTRO.MP3|TRACK2.MP3|TRACK10.MP3|" ] || fail "msdos undo: $(fat_order "$IMG" | tr '\n' '|')"
fsck.fat -n "$IMG" >"$SCRATCH/fsck" 2>&1 || fail "fsck.fat: $(cat "$SCRATCH/fsck")"

IMG="$SCRATCH/exfat.img"
make_exfat_image "$IMG" 16
cat >"$SCRATCH/exfat.sh" <<'GUEST'
K="$KOVALIN_BIN_DIR/kovalin"
for n in "Track 10.mp3" "07 - Intro.mp3" "Track 2.mp3"; do echo "$n" >"$n"; done
sync
"$K" --move --order=natural --number=prefix . >/dev/null 2>"$1.err"; echo "prefix=$?"
GUEST
cat >"$SCRATCH/undo.sh" <<'GUEST'
"$KOVALIN_BIN_DIR/kovalin" --move --number=undo . >/dev/null 2>"$1.err"; echo "undo=$?"
for n in "Track 10.mp3" "07 - Intro.mp3" "Track 2.mp3"; do [ "$(cat "$n")" = "$n" ] || echo "changed: $n"; done
GUEST
rc=0; out="$(uml_run "$IMG" exfat "" "$SCRATCH/exfat.sh" "$SCRATCH/x")" || rc=$?
[ "$rc" = 0 ] && [ "$out" = prefix=0 ] || fail "exfat: $rc $out $(cat "$SCRATCH/x.err")"
order="$(python3 "$TESTS_LIB/exfat_order.py" "$IMG" | tr '\n' '|')"
[ "$order" = "001 Intro.mp3|002 Track 2.mp3|003 Track 10.mp3|" ] || fail "exfat order: $order"
fsck.exfat -n "$IMG" >"$SCRATCH/fsck" 2>&1 || fail "fsck.exfat: $(cat "$SCRATCH/fsck")"
rc=0; out="$(uml_run "$IMG" exfat "" "$SCRATCH/undo.sh" "$SCRATCH/u")" || rc=$?
[ "$rc" = 0 ] && [ "$out" = undo=0 ] || fail "exfat undo: $rc $out $(cat "$SCRATCH/u.err")"
order="$(python3 "$TESTS_LIB/exfat_order.py" "$IMG" | sort | tr '\n' '|')"
[ "$order" = "07 - Intro.mp3|Track 10.mp3|Track 2.mp3|" ] || fail "exfat undo: $order"
fsck.exfat -n "$IMG" >"$SCRATCH/fsck" 2>&1 || fail "fsck.exfat: $(cat "$SCRATCH/fsck")"
echo PASS
