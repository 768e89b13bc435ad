# labels: e2e uml
# The headline command (--move --order=natural --folders=first --recursive) on an exFAT
# card under the kernel's driver, where a folder renamed between folders can be lost in
# a power cut: only the folders that hold folders are refused, each album's tracks are
# ordered, and the cause is told in one line for the whole run, naming the refused
# folders and the way that orders them too (--unmount), as is the line that tells
# --move's copies, which names it as well.
# The dry run says the same and exits with the same code. Read back from the image;
# fsck.exfat finds nothing.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml exfat
need_cmd python3

img="$SCRATCH/card.img"
make_exfat_image "$img" 32
cat >"$SCRATCH/guest.sh" <<'GUEST'
mkdir -p "Beta/2 Second" "Beta/1 First" Alpha
for d in "Beta/2 Second" "Beta/1 First" Alpha; do
  for n in track10.mp3 track9.mp3 track1.mp3; do echo "$d $n" >"$d/$n"; done
done
sync
find . -printf '%p %i %T@ %C@\n' | sort >"$OUT.before"
args="--move --order=natural --folders=first --recursive"
rc=0; "$KOVALIN" --dry-run $args </dev/null >"$OUT.dry.out" 2>"$OUT.dry.err" || rc=$?
echo "$rc" >"$OUT.dry.rc"
find . -printf '%p %i %T@ %C@\n' | sort >"$OUT.after-dry"
rc=0; "$KOVALIN" $args </dev/null >"$OUT.run.out" 2>"$OUT.run.err" || rc=$?
echo "$rc" >"$OUT.run.rc"
GUEST
export OUT="$SCRATCH/run" KOVALIN
rc=0; UML_PASS_ENV="OUT KOVALIN" uml_run "$img" exfat "" "$SCRATCH/guest.sh" || rc=$?
[ "$rc" -eq 0 ] || fail "the guest's script failed ($rc)"

cmp -s "$OUT.before" "$OUT.after-dry" || fail "the dry run changed the card"
for run in dry run; do
  [ "$(cat "$OUT.$run.rc")" = 8 ] || fail "$run: exit $(cat "$OUT.$run.rc"), not 8: $(cat "$OUT.$run.err")"
  lines="$(grep -c 'folders cannot be moved safely' "$OUT.$run.err" || true)"
  [ "$lines" = 1 ] || fail "$run: the cause is told on $lines lines: $(cat "$OUT.$run.err")"
  line="$(grep 'folders cannot be moved safely' "$OUT.$run.err")"
  case "$line" in
    "kovalin: "*" and Beta: "*"--unmount"*) ;;
    *) fail "$run: the line does not name the two folders and --unmount: $line" ;;
  esac
  case "$line" in *Alpha* | *First* | *Second*) fail "$run: a folder without folders is refused: $line" ;; esac
  # So is the line that tells --move's copies there: once for the whole card.
  [ "$(grep -c 'each file is copied instead.*--unmount orders the card' "$OUT.$run.err")" = 1 ] ||
    fail "$run: the copies are not told once, naming --unmount: $(cat "$OUT.$run.err")"
done
grep -q 'the run would refuse: folders cannot' "$OUT.dry.err" || fail "the dry run: $(cat "$OUT.dry.err")"
# The dry run shows the albums' orders, as the run makes them.
grep -qx 'track1.mp3' "$OUT.dry.out" || fail "the dry run shows no album's order: $(cat "$OUT.dry.out")"

order() { python3 "$TESTS_LIB/exfat_order.py" "$img" "$1" | tr '\n' ' '; }
for d in "Beta/2 Second" "Beta/1 First" Alpha; do
  [ "$(order "$d")" = "track1.mp3 track9.mp3 track10.mp3 " ] || fail "$d: not in order on disk: $(order "$d")"
done
# The refused folders keep the order they had.
[ "$(order "")" = "Beta/ Alpha/ " ] || fail "the card's root changed: $(order "")"
[ "$(order Beta)" = "2 Second/ 1 First/ " ] || fail "Beta changed: $(order Beta)"
fsck.exfat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "fsck.exfat -n: $(cat "$SCRATCH/fsck")"
echo ok
