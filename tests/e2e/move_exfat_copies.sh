# labels: e2e uml
# --move on exFAT under the kernel's driver copies each file instead of renaming it:
# that driver writes a move's new entry set and the old one's deletion at its every sync
# in block order, so a power cut between the two writes could leave the file in neither
# folder. Each copy is on the card before its source is deleted. Traced in the guest as
# the desktop user on a card mounted for that user: one line says so before anything
# moves, no file is renamed between the folder and zk_temp, the files come out whole and
# in order on disk. A run that would move folders there is refused before it starts, and
# its dry run says so; --dry-run --move names the copies too.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml exfat
need_cmd python3 strace sha256sum setpriv
img="$SCRATCH/card.img"
make_exfat_image "$img" 32
files=(golf.mp3 alpha.mp3 echo.mp3 charlie.mp3 hotel.mp3 bravo.mp3 foxtrot.mp3 delta.mp3)

cat >"$SCRATCH/run.sh" <<'EOF'
set -u
as_user() { setpriv --reuid=1000 --regid=1000 --clear-groups "$@"; }
mkdir WORK && cd WORK || exit 9
for n in $FILES; do head -c 5000 /dev/urandom >"$n"; done
mkdir Zeta Beta
chown -R 1000:1000 . 2>/dev/null
sync
rc=0; as_user "$KOVALIN" --folders=first --move >"$OUT.folders.out" 2>"$OUT.folders.err" || rc=$?
echo "$rc" >"$OUT.folders.rc"
rc=0; as_user "$KOVALIN" --folders=first --move --dry-run >"$OUT.dryf.out" 2>"$OUT.dryf.err" || rc=$?
echo "$rc" >"$OUT.dryf.rc"
rc=0; as_user "$KOVALIN" --move --dry-run >"$OUT.dry.out" 2>"$OUT.dry.err" || rc=$?
echo "$rc" >"$OUT.dry.rc"
ls -f . >"$OUT.untouched"
sha256sum -- *.mp3 | sort -k2 >"$OUT.before"
rc=0
strace -f -qq -y -o "$OUT.trace" -e trace=rename,renameat,renameat2 \
  setpriv --reuid=1000 --regid=1000 --clear-groups "$KOVALIN" --move >"$OUT.out" 2>"$OUT.err" || rc=$?
echo "$rc" >"$OUT.rc"
sha256sum -- *.mp3 | sort -k2 >"$OUT.after"
EOF
export KOVALIN OUT="$SCRATCH/run" FILES="${files[*]}"
UML_PASS_ENV="KOVALIN OUT FILES"
rc=0; uml_run "$img" exfat "uid=1000,gid=1000" "$SCRATCH/run.sh" || rc=$?
[ "$rc" -eq 0 ] || fail "the guest's script failed ($rc)"

# Folders would move: refused, nothing made or moved; the dry run says the same.
[ "$(cat "$OUT.folders.rc")" = 8 ] || fail "--folders=first exited $(cat "$OUT.folders.rc"), expected 8: $(cat "$OUT.folders.err")"
grep -q 'folders cannot be moved safely on exFAT' "$OUT.folders.err" || fail "no refusal line: $(cat "$OUT.folders.err")"
[ "$(cat "$OUT.dryf.rc")" = 8 ] || fail "--dry-run --folders=first exited $(cat "$OUT.dryf.rc")"
grep -q 'the run would refuse: folders cannot be moved safely' "$OUT.dryf.err" || fail "dry run: $(cat "$OUT.dryf.err")"
grep -qx 'zk_temp\|kovalin.map' "$OUT.untouched" && fail "the refused runs left: $(cat "$OUT.untouched")"
# The dry run of --move tells the copies, as the run does.
[ "$(cat "$OUT.dry.rc")" = 0 ] || fail "--move --dry-run exited $(cat "$OUT.dry.rc"): $(cat "$OUT.dry.err")"
grep -q 'each file is copied instead' "$OUT.dry.err" || fail "the dry run does not tell the copies: $(cat "$OUT.dry.err")"

[ "$(cat "$OUT.rc")" = 0 ] || fail "the run exited $(cat "$OUT.rc"): $(cat "$OUT.err")"
grep -q 'each file is copied instead' "$OUT.err" || fail "no line tells the copies: $(cat "$OUT.err")"
cmp -s "$OUT.before" "$OUT.after" || fail "the files changed: $(diff "$OUT.before" "$OUT.after" | head -5)"
# The only renames of a file: the copied source set aside into zk_temp/zk_temp, once its
# copy is on the card. None between the folder and zk_temp itself.
bad="$(grep -E 'rename[a-z0-9]*\(' "$OUT.trace" | grep '\.mp3' | grep -cv 'zk_temp/zk_temp' || true)"
[ "$bad" -eq 0 ] || fail "$bad renames of a file outside the set-aside: $(grep '\.mp3' "$OUT.trace" | head -3)"

order="$(python3 "$TESTS_LIB/exfat_order.py" "$img" WORK | tr '\n' ' ')"
[ "$order" = "alpha.mp3 bravo.mp3 charlie.mp3 delta.mp3 echo.mp3 foxtrot.mp3 golf.mp3 hotel.mp3 Zeta/ Beta/ " ] ||
  fail "not in order on disk: $order"
fsck.exfat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "fsck.exfat -n: $(cat "$SCRATCH/fsck")"
echo PASS
