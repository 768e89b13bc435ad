# labels: e2e tty root
# The screen of kovalin's own options on a real terminal (tmux, 80 x 24): under
# --recursive each folder's counters stand under a line naming it, they count the
# user's files (not kovalin's list file) and say "Moving files" under --move, a folder
# with nothing to order is left untouched (no list file, no holding folder: its own
# time stamp stays), and one summary line ends the run with the time it took. With the copy method a
# read-only file keeps its place, and the summary points at the note about it. On btrfs
# (a loop device), which keeps the order a run makes.
source "$(dirname "$0")/../lib/common.sh"
source "$TESTS_LIB/tmux.sh"
source "$TESTS_LIB/volumes.sh"
need_root
with_btrfs_loop dir
mkdir -p "$dir/Album" "$dir/Empty"
for n in "c.mp3" "a.mp3" "b.mp3" "Album/02.mp3" "Album/01.mp3"; do echo "$n" >"$dir/$n"; done
empty_before="$(stat -c '%.9Y %.9Z' "$dir/Empty")"

cat >"$SCRATCH/move.sh" <<SCRIPT
cd $(printf %q "$dir")
$(printf %q "$KOVALIN") -mr
echo "exit \$?"
SCRIPT
tmux_run "$SCRATCH/move.sh" 80 24 >"$SCRATCH/move.screen"
diff - <(grep . "$SCRATCH/move.screen" | sed -E 's/ in [0-9]+\.[0-9] s$/ in T/') <<'SCREEN' || fail "the --move -r screen (< expected, > seen)"
.:
Sorting files: 3 / 3
Moving files: 3 / 3
Album:
Sorting files: 2 / 2
Moving files: 2 / 2
ordered 5 files in 2 folders in T
exit 0
SCREEN
[ "$(stat -c '%.9Y %.9Z' "$dir/Empty")" = "$empty_before" ] || fail "the empty folder was written"
[ -z "$(ls -A "$dir/Empty")" ] || fail "the empty folder holds: $(ls -A "$dir/Empty")"

# The copy method: a read-only file keeps its place, as the DOS utility's delete refuses
# it; the summary counts it and points at the note above.
chmod a-w "$dir/b.mp3"
cat >"$SCRATCH/copy.sh" <<SCRIPT
cd $(printf %q "$dir")
$(printf %q "$KOVALIN") --order=name .
echo "exit \$?"
SCRIPT
tmux_run "$SCRATCH/copy.sh" 80 24 >"$SCRATCH/copy.screen"
grep -qx 'Copying files: 3 / 3' "$SCRATCH/copy.screen" || fail "no copy counter of the user's files: $(cat "$SCRATCH/copy.screen")"
grep -q '^kovalin: b.mp3 keeps its place' "$SCRATCH/copy.screen" || fail "no note on b.mp3: $(cat "$SCRATCH/copy.screen")"
grep -Eqx 'ordered 2 files in 1 folder in [0-9]+\.[0-9] s; 1 kept its place, see above' "$SCRATCH/copy.screen" ||
  fail "the summary: $(cat "$SCRATCH/copy.screen")"
grep -qx 'exit 3' "$SCRATCH/copy.screen" || fail "not exit 3: $(cat "$SCRATCH/copy.screen")"
echo "ok"
