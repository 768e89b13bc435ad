# labels: e2e tty
# --progress on a real terminal (tmux, 80 x 12): while a large file is copied the
# status line shows its bytes moving before the file is done, and its name; the line
# is cut to the width and rewritten in place, the second pass on the first one's row,
# so the run leaves exactly one row: the time taken, the bytes both passes moved and the
# mean rate. With --verbose each file's line lands above the status line, which stays
# whole. A --recursive walk keeps that one row for the whole run, naming the folder in
# hand, and ends it as one line of the walk's time and rate. The
# copy is slowed by a delay on every write (strace), so that it lasts seconds. The
# scratch folder's file system may keep an order of its own, hence --force.
source "$(dirname "$0")/../lib/common.sh"
source "$TESTS_LIB/tmux.sh"
need_cmd strace

dir="$SCRATCH/stick"
long="a song whose name is far too long for the status line.mp3"
mkdir "$dir"
head -c $((24 << 20)) /dev/urandom >"$dir/large.bin"
echo one >"$dir/01 one.mp3"
echo long >"$dir/$long"
# The delay per write that makes the large file's copy last about 4 s in each pass,
# from the bytes a copy's write carries here (the layer's buffer decides them).
mkdir "$SCRATCH/probe"
head -c $((1 << 20)) /dev/urandom >"$SCRATCH/probe/one.bin"
(cd "$SCRATCH/probe" && forced_ok . strace -f -qq -e trace=write -o "$SCRATCH/probe.log" "$KOVALIN" --force --quiet </dev/null >/dev/null 2>&1) ||
  fail "the probe run failed"
per_write="$(awk -F'= ' '/^[0-9]+ +write\([0-9]+, / && $NF + 0 >= 1024 { n++; b += $NF } END { if (n) print int(b / n) }' "$SCRATCH/probe.log")"
[ -n "$per_write" ] || fail "no copy writes seen in the probe run"
delay=$(( 4000000 / ((24 << 20) / per_write) ))
echo "a copy writes $per_write bytes a call here; delay per write: $delay us"
cat >"$SCRATCH/run.sh" <<EOF
cd $(printf %q "$dir")
. $(printf %q "$TESTS_LIB/faults.sh")
with_fault write delay_exit=$delay -- \
  $(printf %q "$KOVALIN") --force --progress 2>$(printf %q "$SCRATCH/err")
echo "exit \$?"
EOF

# The bytes of the status line while large.bin moves in pass 1 ("D" of "D/24.0 MiB"),
# with the two files before it done (the list file, which moves too, is not counted).
tmux_start "$SCRATCH/run.sh" 80 12
tmux_wait_for "large.bin" 60
seen=()
last=""
for ((k = 0; k < 600 && ${#seen[@]} < 3; k++)); do
  bytes="$(tmux_capture | sed -nE 's|^pass 1/2  2/3 files  ([0-9.]+ [KM]?i?B)/24\.0 MiB .*large\.bin$|\1|p')"
  if [ -n "$bytes" ] && [ "$bytes" != "$last" ]; then seen+=("$bytes"); last="$bytes"; fi
  sleep 0.05
done
[ "${#seen[@]}" -ge 3 ] || fail "the bytes did not move while large.bin was copied: ${seen[*]:-none}"
tmux_wait_end 120
tmux_capture >"$SCRATCH/screen"
grep -Eqx "exit (0|$(forced_done "$dir"))" "$SCRATCH/screen" || fail "the run failed: $(cat "$SCRATCH/screen" "$SCRATCH/err")"
echo "bytes seen while large.bin moved: ${seen[*]}"

# The end: one row for the run, whole, none reaching the last column.
done_row='^done  3 files  48\.0 MiB moved in [0-9]+\.[0-9] s  [0-9.]+ [KMGT]?i?B/s$'
[ "$(grep -c '^pass ' "$SCRATCH/screen")" = 0 ] && [ "$(grep -Ec "$done_row" "$SCRATCH/screen")" = 1 ] ||
  fail "expected one row, of the time taken: $(cat "$SCRATCH/screen")"
# (the screen's width may wrap it)
tr -d '\n' <"$SCRATCH/screen" | grep -Eq '(ordered|moved) 3 files in 1 folder in [0-9]+\.[0-9] s' || fail "no summary line: $(cat "$SCRATCH/screen")"
! awk 'length($0) > 79' "$SCRATCH/screen" | grep -q . || fail "a row reaches the last column"
cmp -s <(echo long) "$dir/$long" || fail "the long-named file changed"

# --verbose: the names stand above the status line, and each pass leaves one row.
cat >"$SCRATCH/verbose.sh" <<EOF
cd $(printf %q "$dir")
$(printf %q "$KOVALIN") --force --progress --verbose --move
echo "exit \$?"
EOF
tmux_run "$SCRATCH/verbose.sh" 100 30 >"$SCRATCH/verbose.screen"
grep -Eqx "exit (0|$(forced_done "$dir"))" "$SCRATCH/verbose.screen" || fail "the verbose run failed: $(cat "$SCRATCH/verbose.screen")"
grep '^kovalin: moving ' "$SCRATCH/verbose.screen" >"$SCRATCH/named"
# The user's three files, each out and back; kovalin's list file is not named.
[ "$(wc -l <"$SCRATCH/named")" = 6 ] || fail "expected 6 lines naming files: $(cat "$SCRATCH/verbose.screen")"
! grep -q 'kovalin\.map' "$SCRATCH/named" || fail "--verbose names the list file"
[ "$(grep -c '^pass ' "$SCRATCH/verbose.screen")" = 0 ] && [ "$(grep -Ec "$done_row" "$SCRATCH/verbose.screen")" = 1 ] ||
  fail "expected one status row below the names: $(cat "$SCRATCH/verbose.screen")"
# The names of pass 1, then those of pass 2, then the row of the time taken.
awk '/^kovalin: moving .* into zk_temp$/ { if (back || end) bad = 1 }
     /^kovalin: moving .* back$/ { back = 1; if (end) bad = 1 } /^done  / { end = 1 }
     END { exit bad || !end }' "$SCRATCH/verbose.screen" ||
  fail "the status row is not below the names: $(cat "$SCRATCH/verbose.screen")"
# --recursive over 3 folders: one status row for the walk, redrawn for each folder, which
# ends as the line of the whole walk's time taken and mean rate.
walk="$SCRATCH/walk"
for folder in a b c; do
  mkdir -p "$walk/$folder"
  # Six files, so that the scratch file system's own order is all but never theirs.
  for k in 6 5 4 3 2 1; do head -c $((16 << 10)) /dev/urandom >"$walk/$folder/0$k song.mp3"; done
done
cat >"$SCRATCH/walk.sh" <<EOF
cd $(printf %q "$walk")
$(printf %q "$KOVALIN") --force --progress --recursive 2>$(printf %q "$SCRATCH/walk.err")
echo "exit \$?"
EOF
tmux_run "$SCRATCH/walk.sh" 80 24 >"$SCRATCH/walk.screen"
grep -Eqx "exit (0|$(forced_done "$walk"))" "$SCRATCH/walk.screen" || fail "the walk failed: $(cat "$SCRATCH/walk.screen" "$SCRATCH/walk.err")"
walk_row='^done  [0-9]+ files  [0-9.]+ KiB moved in [0-9]+\.[0-9] s  [0-9.]+ [KMGT]?i?B/s$'
[ "$(grep -c '^pass ' "$SCRATCH/walk.screen")" = 0 ] && [ "$(grep -c '^done ' "$SCRATCH/walk.screen")" = 1 ] &&
  [ "$(grep -Ec "$walk_row" "$SCRATCH/walk.screen")" = 1 ] ||
  fail "expected one row for the walk, of its time taken: $(cat "$SCRATCH/walk.screen")"
! grep -Eq '(^|/)[abc]:$' "$SCRATCH/walk.screen" || fail "a folder's heading pushed the row down: $(cat "$SCRATCH/walk.screen")"
tr -d '\n' <"$SCRATCH/walk.screen" | grep -Eq '(ordered|moved) 18 files in 3 folders in [0-9]+\.[0-9] s' ||
  fail "no summary line for the walk: $(cat "$SCRATCH/walk.screen")"
echo "ok"
