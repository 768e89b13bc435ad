# labels: e2e tty
# The console on a real terminal (tmux, 80 x 25): the progress display lands beside
# its labels wherever the run starts, the text window scrolls without touching the
# last row, nothing on the screen is overwritten, and a terminal that does not answer
# the cursor request gets the last-row fallback.
source "$(dirname "$0")/../lib/common.sh"
source "$TESTS_LIB/tmux.sh"

PROBE="$KOVALIN_BIN_DIR/console_probe"
[ -x "$PROBE" ] || fail "console_probe is not built"

use_shell_comspec

# What a run of three files shows: two commands, then both labels with their counters.
REBUILD=(run true run true
  print 'Sorting files:\n' counter 1 3 counter 2 3 counter 3 3
  print 'Copying files:\n' counter 1 3 counter 2 3 counter 3 3)

# screen_case NAME SHELL-LINES... -- PROBE-ARGS...: a pane that runs the shell lines,
# then the probe; leaves the screen in $SCRATCH/NAME.screen.
screen_case() {
  local name="$1"
  shift
  local script="$SCRATCH/$name.sh"
  : >"$script"
  while [ "$1" != "--" ]; do
    echo "$1" >>"$script"
    shift
  done
  shift
  { printf '%q --report %q ' "$PROBE" "$SCRATCH/$name.report"; printf '%q ' "$@"; echo; } >>"$script"
  tmux_run "$script" >"$SCRATCH/$name.screen"
}

# expect NAME: the screen equals what stdin gives, padded with empty rows to 25.
expect() {
  local name="$1" expected="$SCRATCH/$1.expected"
  { cat; for ((i = 0; i < 25; i++)); do echo; done; } | sed -n 1,25p >"$expected"
  diff -u "$expected" "$SCRATCH/$name.screen" >&2 || fail "$name: the screen differs (- expected, + shown)"
}

labels() {
  echo "Sorting files: 3 / 3"
  echo "Copying files: 3 / 3"
}

# Started mid-screen: the output follows the text above it.
screen_case mid_screen "printf 'one\\ntwo\\nthree\\n'" -- "${REBUILD[@]}"
{ printf '%s\n' one two three; labels; } | expect mid_screen
[ "$(tmux_cursor)" = "6 1" ] || fail "mid_screen: cursor at $(tmux_cursor), not 6 1"

# Started on the window's bottom row: each label's newline scrolls the window, the
# counter stands beside the label, and the last row keeps its text.
screen_case window_bottom "seq -f 'line%g' 1 23" "printf '\\e[25;1HLAST ROW TEXT\\e[24;1H'" \
  -- "${REBUILD[@]}" print 'x1\nx2\n'
{ seq -f 'line%g' 5 23; labels; echo x1; echo x2; echo; echo "LAST ROW TEXT"; } | expect window_bottom

# Started on the screen's last row with the cursor in column 1 (a shell prompt at
# the bottom, Enter pressed): one newline takes the run into the window.
screen_case last_row "seq -f 'line%g' 1 30" -- "${REBUILD[@]}"
{ seq -f 'line%g' 10 30; labels; } | expect last_row

# The last row with text left of the cursor: that text is kept on a row of its own.
screen_case last_row_text "seq -f 'line%g' 1 30" "printf 'prompt\$ '" -- "${REBUILD[@]}"
{ seq -f 'line%g' 11 30; echo 'prompt$'; labels; } | expect last_row_text

# A terminal that never answers the cursor request (the probe's terminal is the
# inner pty of `script`, whose input nobody feeds): after the timeout the console
# takes the last row, so the output lands at the bottom although the real cursor
# stood on row 3, and it scrolls up what was there instead of writing over it. The
# pane's own terminal must not echo tmux's unread answers onto the screen.
need_cmd script
{ printf '%q --report %q report ' "$PROBE" "$SCRATCH/no_answer.report"; printf '%q ' "${REBUILD[@]}"; echo; } \
  >"$SCRATCH/no_answer_probe.sh"
printf 'stty -echo\nprintf "one\\ntwo\\n"\nscript -qfc "bash %q" /dev/null </dev/null\n' "$SCRATCH/no_answer_probe.sh" \
  >"$SCRATCH/no_answer.sh"
tmux_run "$SCRATCH/no_answer.sh" >"$SCRATCH/no_answer.screen"
{ for ((i = 0; i < 21; i++)); do echo; done; labels; } | expect no_answer
grep -qx 'cursor 24 1' "$SCRATCH/no_answer.report" || fail "no_answer: $(cat "$SCRATCH/no_answer.report")"

# A job in the background of an interactive shell may not ask the terminal (it
# would be stopped for trying): it takes the fallback and goes on to its end.
echo 'PS1="$ " exec bash --norc --noprofile -i' >"$SCRATCH/background.sh"
tmux_start "$SCRATCH/background.sh"
tmux_wait_for '$'
tmux_keys "$(printf '%q ' "$PROBE" --report "$SCRATCH/background.report" report)& wait \$!; exit" Enter
tmux_wait_end 10
grep -qx 'cursor 24 1' "$SCRATCH/background.report" ||
  { tmux_capture >&2; fail "background: the probe did not go on"; }

# Positions off the screen are refused; a DOS console wraps as soon as the last
# column is written, so 80 characters and a newline leave an empty row.
x80="$(printf 'x%.0s' $(seq 80))"
screen_case locate "" -- locate 0 1 locate 26 1 locate 1 0 locate 1 81 locate 25 80 \
  locate 25 1 print Z locate 3 1 print "${x80}y" print "\\n${x80}\\nw" report
{ echo; echo; echo "$x80"; echo y; echo "$x80"; echo; echo w; for ((i = 0; i < 17; i++)); do echo; done; echo Z; } |
  expect locate
diff -u - "$SCRATCH/locate.report" <<'EOF' || fail "locate: wrong answers or cursor"
locate 0 1 refused
locate 26 1 refused
locate 1 0 refused
locate 1 81 refused
locate 25 80 ok
locate 25 1 ok
locate 3 1 ok
mode screen
size 25 80
cursor 7 2
EOF

echo "PASS"
