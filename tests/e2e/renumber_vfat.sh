# labels: e2e uml
# --number on a FAT16 stick with a small fixed root under the kernel's vfat driver,
# mounted uid=,gid= and run as that user: each preset renames the files in the chosen
# order (read back by mdir), the dry run shows old -> new, a renumbering that would
# overflow the root or clash refuses with nothing changed, --number=undo puts every
# old name back, every file stays whole and fsck.fat is clean.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml
need_cmd mcopy mmd mdir fsck.fat setpriv md5sum
export MTOOLS_SKIP_CHECK=1
IMG="$SCRATCH/fat16.img"
make_fat_image "$IMG" 16 20 -r 32
mmd -i "$IMG" ::/Album ::/mp3
SRC="$SCRATCH/src"
# The user's state folder: the host's folders reach the guest as root's, so the guest
# keeps it on a tmpfs of the user's and copies it to and from "$SCRATCH/state".
mkdir -p "$SRC" "$SCRATCH/state" "$SCRATCH/home"
chmod 711 "$SCRATCH"
cat >"$SCRATCH/state.sh" <<'GUEST'
mount -t tmpfs none "$STATE_HOME"
cp -a "$STATE_SAVED/." "$STATE_HOME/"
chown -R 1000:1000 "$STATE_HOME"
export XDG_STATE_HOME="$STATE_HOME"
save_state() { rm -rf "$STATE_SAVED"/*; cp -a "$STATE_HOME/." "$STATE_SAVED/"; }
GUEST
export STATE_HOME="$SCRATCH/home" STATE_SAVED="$SCRATCH/state" UML_PASS_ENV="STATE_HOME STATE_SAVED"
for n in "Track 10.mp3" "Track 2.mp3" "07 - Intro.mp3" "notes"; do
  head -c 2000 /dev/urandom >"$SRC/$n"
  mcopy -i "$IMG" "$SRC/$n" "::/$n"
  mcopy -i "$IMG" "$SRC/$n" "::/Album/$n"
  mcopy -i "$IMG" "$SRC/$n" "::/mp3/$n"
done
(cd "$SRC" && md5sum -- * | sort -k2) >"$SCRATCH/sums"
sums_of() {  # the sums of the files of DIR on the image, under their names as they are
  rm -rf "$SCRATCH/back" && mkdir "$SCRATCH/back"
  (cd "$SCRATCH/back" && mcopy -n -i "$IMG" "::/$1*" . && md5sum -- * | awk '{print $1}' | sort)
}

cat >"$SCRATCH/guest.sh" <<'GUEST'
set -u
out="$1"
. "$2"
run() {  # NAME DIR ARGS...: kovalin as the user, its output, errors and exit code kept
  local name="$1" dir="$2"; shift 2
  (cd "$MNT/$dir" && setpriv --reuid=1000 --regid=1000 --clear-groups \
    "$KOVALIN_BIN_DIR/kovalin" "$@" . >"$out.$name.out" 2>"$out.$name.err"; echo $? >"$out.$name.rc")
}
run dry "" --dry-run --move --order=natural --number=prefix
run overflow "" --move --order=natural "--number={n:03} {name} and a name so long that four such names need more entries than the fixed root of this volume holds, since each takes one entry for every thirteen of its characters and one more.{ext}"
run clash Album --move --order=natural --exclude='Track*' "--number=Track {n}0.mp3"
run prefix "" --move --order=natural --number=prefix
run again "" --dry-run --move --order=natural --number=prefix
run dfplayer Album --move --order=natural --number=dfplayer
run mp3 mp3 --move --order=natural --number=dfplayer-mp3
save_state
GUEST
rc=0; out="$(uml_run "$IMG" vfat "uid=1000,gid=1000" "$SCRATCH/guest.sh" "$SCRATCH/r" "$SCRATCH/state.sh")" || rc=$?
[ "$rc" = 0 ] || fail "guest: $rc $out"
r() { cat "$SCRATCH/r.$1.$2"; }
[ "$(r dry rc)" = 0 ] || fail "dry run: $(r dry err)"
[ "$(r dry out | tr '\n' '|')" = "07 - Intro.mp3 -> 001 Intro.mp3|notes -> 002 notes|Track 2.mp3 -> 003 Track 2.mp3|Track 10.mp3 -> 004 Track 10.mp3|" ] ||
  fail "dry run: $(r dry out | tr '\n' '|')"
[ "$(r overflow rc)" = 3 ] || [ "$(r overflow rc)" != 0 ] || fail "a renumbering that overflows the root ran: $(r overflow err) $(fat_order "$IMG" | tr "\n" "|")"
grep -q "cannot hold the files once they are written back" "$SCRATCH/r.overflow.err" || fail "overflow: $(r overflow err)"
[ "$(r clash rc)" != 0 ] || fail "a clash ran"
[ "$(r clash err)" = "kovalin: .: cannot renumber 07 - Intro.mp3 -> Track 10.mp3: another entry of the folder has that name" ] ||
  fail "clash: $(r clash err)"
for k in prefix dfplayer mp3; do [ "$(r $k rc)" = 0 ] || fail "$k: $(r $k rc) $(r $k err)"; done
[ -z "$(r again out | grep -- ' -> ')" ] || fail "a second run renames again: $(r again out)"
[ "$(fat_order "$IMG" | tr '\n' '|')" = "Album/|mp3/|001 Intro.mp3|002 notes|003 Track 2.mp3|004 Track 10.mp3|" ] ||
  fail "root: $(fat_order "$IMG" | tr '\n' '|')"
[ "$(fat_order "$IMG" Album | tr '\n' '|')" = "001.mp3|002|003.mp3|004.mp3|" ] ||
  fail "Album: $(fat_order "$IMG" Album | tr '\n' '|')"
[ "$(fat_order "$IMG" mp3 | tr '\n' '|')" = "0001.mp3|0002|0003.mp3|0004.mp3|" ] ||
  fail "mp3: $(fat_order "$IMG" mp3 | tr '\n' '|')"
for d in "" Album/ mp3/; do
  [ "$(sums_of "$d")" = "$(awk '{print $1}' "$SCRATCH/sums" | sort)" ] || fail "a file of /$d changed"
done
fsck.fat -n "$IMG" >"$SCRATCH/fsck" 2>&1 || fail "fsck.fat: $(cat "$SCRATCH/fsck")"

cat >"$SCRATCH/undo.sh" <<'GUEST'
set -u
. "$2"
for d in "" Album mp3; do
  (cd "$MNT/$d" && setpriv --reuid=1000 --regid=1000 --clear-groups \
    "$KOVALIN_BIN_DIR/kovalin" --move --number=undo . >/dev/null 2>>"$1.err"; echo "$d=$?")
done
save_state
GUEST
rc=0; out="$(uml_run "$IMG" vfat "uid=1000,gid=1000" "$SCRATCH/undo.sh" "$SCRATCH/undo" "$SCRATCH/state.sh")" || rc=$?
[ "$rc" = 0 ] || fail "guest: $rc $out"
[ "$(echo $out)" = "=0 Album=0 mp3=0" ] || fail "undo: $out $(cat "$SCRATCH/undo.err")"
for d in "" Album mp3; do
  [ "$(fat_order "$IMG" "$d" | grep -v '/$' | sort | tr '\n' '|')" = "07 - Intro.mp3|Track 10.mp3|Track 2.mp3|notes|" ] ||
    fail "undo /$d: $(fat_order "$IMG" "$d" | tr '\n' '|')"
  [ "$(sums_of "${d:+$d/}")" = "$(awk '{print $1}' "$SCRATCH/sums" | sort)" ] || fail "a file of /$d changed"
done
[ -z "$(find "$SCRATCH/state" -type f)" ] || fail "maps are left after undo: $(find "$SCRATCH/state" -type f)"
fsck.fat -n "$IMG" >"$SCRATCH/fsck" 2>&1 || fail "fsck.fat: $(cat "$SCRATCH/fsck")"
echo PASS
