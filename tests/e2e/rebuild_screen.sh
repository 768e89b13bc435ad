# labels: e2e tty
# The progress display of a real run on a real terminal (tmux, 80 x 25): each counter
# stands beside its label from column 15 wherever the run starts: mid-screen, on the
# text window's last row (the label's newline scrolls the window), on the screen's very
# last row (a prompt at the bottom: nothing written before is lost); and with no files
# the two labels stand on two rows with no counters.
source "$(dirname "$0")/../lib/common.sh"
source "$TESTS_LIB/tmux.sh"

# screen NAME FILES SHELL-LINES...: a folder with FILES files, the lines, then kovalin
# (which also moves its list file: FILES + 1 entries), or $RUN when set.
screen() {
  local name="$1" files="$2" k run="${RUN:-$KOVALIN}" force=--force
  [ -z "${RUN:-}" ] || force=
  shift 2
  mkdir -p "$SCRATCH/$name.dir"
  for ((k = files; k >= 1; k--)); do echo "$k" >"$SCRATCH/$name.dir/F$k"; done
  {
    printf 'cd %q\n' "$SCRATCH/$name.dir"
    printf '%s\n' "$@"
    # stderr elsewhere: this folder's file system may keep an order of its own and say
    # so; --force, since such a volume would be refused before the screen is touched
    printf '%q %s 2>%q\n' "$run" "$force" "$SCRATCH/$name.err"
    printf 'echo $? >%q\n' "$SCRATCH/$name.rc"
  } >"$SCRATCH/$name.sh"
  tmux_run "$SCRATCH/$name.sh" >"$SCRATCH/$name.screen"
  [ "$(cat "$SCRATCH/$name.rc")" = 0 ] || { [ -n "$force" ] && forced_rc_ok "$(cat "$SCRATCH/$name.rc")" "$SCRATCH/$name.dir"; } || fail "$name: kovalin exited $(cat "$SCRATCH/$name.rc"): $(cat "$SCRATCH/$name.err")"
  for ((k = 1; k <= files; k++)); do [ -f "$SCRATCH/$name.dir/F$k" ] || fail "$name: F$k is gone"; done
}

# expect NAME: the screen equals stdin, padded with empty rows to 25.
expect() {
  local name="$1" i
  { cat; for ((i = 0; i < 25; i++)); do echo; done; } | sed -n 1,25p >"$SCRATCH/$name.expected"
  diff -u "$SCRATCH/$name.expected" "$SCRATCH/$name.screen" >&2 || fail "$name: the screen differs (- expected, + shown)"
}

screen mid_screen 12 "printf 'one\\ntwo\\nthree\\n'"
printf '%s\n' one two three "Sorting files: 13 / 13" "Copying files: 13 / 13" | expect mid_screen
echo "ok: mid-screen"

# 23 lines leave the cursor on row 24, the window's last row.
screen window_bottom 3 "seq -f 'line%g' 1 23"
{ seq -f 'line%g' 3 23; printf '%s\n' "Sorting files: 4 / 4" "Copying files: 4 / 4"; } | expect window_bottom
echo "ok: started on the text window's last row"

# 24 lines leave the cursor on row 25, the screen's last row.
screen screen_bottom 3 "seq -f 'line%g' 1 24"
# The console moves off the reserved row first: the screen scrolls by one more row,
# and every line written before stays on screen or in the terminal's history.
{ seq -f 'line%g' 4 24; printf '%s\n' "Sorting files: 4 / 4" "Copying files: 4 / 4"; } | expect screen_bottom
echo "ok: started on the screen's last row"

# The listing always lists its own list file; an empty table comes from the probe.
RUN="$KOVALIN_BIN_DIR/rebuild_probe" screen no_files 0 "printf 'before\\n'"
printf '%s\n' before "Sorting files:" "Copying files:" | expect no_files
echo "ok: no files"
echo PASS
