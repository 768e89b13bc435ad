# labels: e2e uml
# A nearly full stick: FAT32 under the kernel's vfat driver, an album of 60 long-named
# files and three clusters free. The run with no options, --move and their dry runs
# each refuse before anything is made (exit 8), with the bytes and clusters to free;
# nothing moves and no list file or zk_temp is left. A folder already in order there
# needs no room, and its run and dry run end 0. Once exactly the room the run with
# no options named is freed, that run orders the album; read back with mtools, whole,
# and fsck.fat finds nothing.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml
need_cmd fsck.fat mtype

export MTOOLS_SKIP_CHECK=1
img="$SCRATCH/stick.img"
make_fat_image "$img" 32 40
cat >"$SCRATCH/guest.sh" <<'GUEST'
mkdir Album Done
for n in a b c; do echo "$n" >"Done/$n.mp3"; done
for i in $(seq -w 60 -1 1); do echo "track $i" >"Album/Track $i - a title long enough for long entries.mp3"; done
cluster=$(stat -f -c %S .)
dd if=/dev/zero of=filler bs="$cluster" status=none 2>/dev/null
size=$(stat -c %s filler)
truncate -s $((size / cluster * cluster - 3 * cluster)) filler
sync
stat -f -c %a . >"$OUT.free"
cd Album
ls -f >"$OUT.before"
for run in plain move dry dry-move; do
  case $run in
    plain) args= ;; move) args=--move ;; dry) args=--dry-run ;; dry-move) args="--dry-run --move" ;;
  esac
  rc=0; "$KOVALIN" $args </dev/null >"$OUT.$run.out" 2>"$OUT.$run.err" || rc=$?
  echo "$rc" >"$OUT.$run.rc"
done
ls -f >"$OUT.after"
# A folder whose files stand in order already needs no room: nothing is made there.
(cd ../Done && ls -f >"$OUT.done.before" &&
  for run in done dry-done; do
    args=--move; [ $run = dry-done ] && args="--dry-run --move"
    rc=0; "$KOVALIN" $args </dev/null >"$OUT.$run.out" 2>"$OUT.$run.err" || rc=$?
    echo "$rc" >"$OUT.$run.rc"
  done && ls -f >"$OUT.done.after")
# Free what the run with no options asked for, and no more.
bytes=$(sed -n 's/.*free at least \([0-9]*\) bytes.*/\1/p' "$OUT.plain.err")
[ -n "$bytes" ] || exit 3
truncate -s -"$bytes" ../filler
sync
rc=0; "$KOVALIN" </dev/null >"$OUT.freed.out" 2>"$OUT.freed.err" || rc=$?
echo "$rc" >"$OUT.freed.rc"
GUEST
export OUT="$SCRATCH/run" KOVALIN
rc=0; UML_PASS_ENV="OUT KOVALIN" uml_run "$img" vfat "" "$SCRATCH/guest.sh" || rc=$?
[ "$rc" -eq 0 ] || fail "the guest's script failed ($rc): $(cat "$OUT.plain.err" 2>/dev/null)"
free="$(cat "$OUT.free")"
[ "$free" -ge 2 ] && [ "$free" -le 4 ] || fail "the stick has $free clusters free, not 2 to 4"

for run in plain move dry dry-move; do
  [ "$(cat "$OUT.$run.rc")" = 8 ] || fail "$run: exit $(cat "$OUT.$run.rc"), not 8: $(cat "$OUT.$run.err")"
  grep -Eq 'the volume is too full .* free at least [0-9]+ bytes \([0-9]+ clusters? of [0-9]+ bytes\)' "$OUT.$run.err" ||
    fail "$run: the room to free is not named: $(cat "$OUT.$run.err")"
  [ "$(grep -c . "$OUT.$run.err")" = 1 ] || fail "$run: more than one line: $(cat "$OUT.$run.err")"
done
grep -q 'the run would refuse: ' "$OUT.dry.err" || fail "the dry run: $(cat "$OUT.dry.err")"
[ ! -s "$OUT.dry.out" ] || fail "the dry run printed an order for a run that is refused"
cmp -s "$OUT.before" "$OUT.after" || fail "the refused runs changed the album: $(diff "$OUT.before" "$OUT.after" | head -5)"
for run in done dry-done; do
  [ "$(cat "$OUT.$run.rc")" = 0 ] || fail "$run: a folder in order: exit $(cat "$OUT.$run.rc"): $(cat "$OUT.$run.err")"
done
cmp -s "$OUT.done.before" "$OUT.done.after" || fail "the folder in order changed"
# --move makes no copies: it asks for less.
to_free() { sed -n 's/.*free at least \([0-9]*\) bytes.*/\1/p' "$1"; }
[ "$(to_free "$OUT.move.err")" -lt "$(to_free "$OUT.plain.err")" ] ||
  fail "--move asks for as much as the copies: $(cat "$OUT.move.err")"

[ "$(cat "$OUT.freed.rc")" = 0 ] || fail "with the room freed: exit $(cat "$OUT.freed.rc"): $(cat "$OUT.freed.err")"
fat_order "$img" Album >"$SCRATCH/order"
for i in $(seq -w 1 60); do echo "Track $i - a title long enough for long entries.mp3"; done >"$SCRATCH/expected"
diff "$SCRATCH/expected" "$SCRATCH/order" >/dev/null || fail "not in order on disk: $(diff "$SCRATCH/expected" "$SCRATCH/order" | head -5)"
for i in 01 30 60; do
  [ "$(mtype -i "$img" "::/Album/Track $i - a title long enough for long entries.mp3")" = "track $i" ] ||
    fail "track $i is not whole"
done
fsck.fat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "fsck.fat -n: $(cat "$SCRATCH/fsck")"
echo ok
