# labels: e2e tty root
# Ctrl-C typed at a real terminal (tmux) during a run on btrfs:
# - under kovalin's own options (--order=name, the copy method) in the first pass: the
#   run stops after the file in hand, with one line that says so and that the next run
#   finishes it, exit 1; every file is complete in the directory or in zk_temp, and the
#   next run orders the directory;
# - the run without options ignores it, as the DOS utility does, and orders the directory;
# - while the listing's interpreter runs (a COMSPEC stand-in that takes its time): the
#   key never reaches the interpreter, so its listing is whole; under kovalin's own
#   options the run stops before it moves anything (exit 130, nothing changed), and the
#   run without options goes on to its end. Neither blames the list file or zk_temp.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
. "$TESTS_LIB/tmux.sh"
with_btrfs_loop vol 320

mkdir "$vol/pristine"
for i in $(seq 10 39); do head -c $((i * 1000)) /dev/urandom >"$vol/pristine/N$i.DAT"; done
head -c 30000000 /dev/urandom >"$vol/pristine/A_BIG.DAT"
want="$(cd "$vol/pristine" && md5sum * | sort)"
dir="$vol/d"
fresh() { rm -rf "$dir" && cp -a "$vol/pristine" "$dir" && sync; }
ordered() {
  [ ! -e "$dir/zk_temp" ] && [ ! -e "$dir/kovalin.map" ] && [ "$(cd "$dir" && md5sum * | sort)" = "$want" ] &&
    [ "$(ls -U "$dir" | tr '\n' ' ')" = "$(ls "$dir" | tr '\n' ' ')" ]
}
# run_at_terminal ARGS...: kovalin in the pane, its stderr and exit code into files.
run_at_terminal() {
  cat >"$SCRATCH/pane.sh" <<PANE
cd '$dir' && '$KOVALIN' $* 2>'$SCRATCH/err'
echo \$? >'$SCRATCH/rc'
PANE
  rm -f "$SCRATCH/rc"
  tmux_start "$SCRATCH/pane.sh"
}
wait_for_file() {
  local n=0
  until [ -e "$1" ]; do
    n=$((n + 1)); [ "$n" -lt 3000 ] || fail "$2"
    sleep 0.01
  done
}
wait_held() {
  local n=0
  until [ -n "$(ls "$dir/zk_temp" 2>/dev/null)" ]; do
    n=$((n + 1)); [ "$n" -lt 3000 ] || fail "$1: the run never began its first pass"
    sleep 0.005
  done
}

# Own options: Ctrl-C stops the run safely.
fresh
run_at_terminal --order=name
wait_held "--order=name"
tmux_keys C-c
tmux_wait_end 120
rc="$(cat "$SCRATCH/rc")"
[ "$rc" -eq 1 ] || fail "--order=name, Ctrl-C: exit $rc, expected 1: $(cat "$SCRATCH/err")"
grep -q 'the run was stopped (Ctrl-C) after the file in hand; run kovalin again' "$SCRATCH/err" ||
  fail "--order=name, Ctrl-C: no line says the run stopped: $(cat "$SCRATCH/err")"
[ "$(grep -c 'stopped' "$SCRATCH/err")" -eq 1 ] || fail "--order=name: more than one stop line: $(cat "$SCRATCH/err")"
[ "$(cd "$dir" && { md5sum $(ls | grep -v '^zk_temp$\|^kovalin.map$'); (cd zk_temp && md5sum $(ls | grep -v '^kovalin.map$')); } | sort)" = "$want" ] ||
  fail "--order=name, Ctrl-C: a file is missing or not complete: $(ls -la "$dir" "$dir/zk_temp" | head -8; ls "$dir/zk_temp"; cat "$SCRATCH/err")"
[ -n "$(ls "$dir/zk_temp" | grep -v '^kovalin.map$')" ] || fail "--order=name, Ctrl-C: the run did not stop early"
rc=0; (cd "$dir" && "$KOVALIN" --order=name >/dev/null 2>"$SCRATCH/err" </dev/null) || rc=$?
[ "$rc" -eq 0 ] || fail "--order=name, after Ctrl-C: the next run exited $rc: $(cat "$SCRATCH/err")"
ordered || fail "--order=name, after Ctrl-C: the next run did not finish the order"

# --quiet is an option of kovalin's own too.
fresh
run_at_terminal --quiet
wait_held "--quiet"
tmux_keys C-c
tmux_wait_end 120
rc="$(cat "$SCRATCH/rc")"
[ "$rc" -eq 1 ] || fail "--quiet, Ctrl-C: exit $rc, expected 1: $(cat "$SCRATCH/err")"
grep -q 'the run was stopped (Ctrl-C)' "$SCRATCH/err" || fail "--quiet, Ctrl-C: $(cat "$SCRATCH/err")"
rc=0; (cd "$dir" && "$KOVALIN" >/dev/null 2>"$SCRATCH/err" </dev/null) || rc=$?
[ "$rc" -eq 0 ] || fail "--quiet, after Ctrl-C: the next run exited $rc: $(cat "$SCRATCH/err")"

# No options: Ctrl-C is ignored, as the original ignores it.
fresh
run_at_terminal
wait_held "no options"
tmux_keys C-c
tmux_wait_end 120
rc="$(cat "$SCRATCH/rc")"
[ "$rc" -eq 0 ] || fail "no options, Ctrl-C: exit $rc: $(cat "$SCRATCH/err")"
ordered || fail "no options, Ctrl-C: the run did not finish the order"

# Ctrl-C while the interpreter lists.
cat >"$SCRATCH/slow-comspec.sh" <<SH
#!/bin/sh
case "\$2" in dir*) : >'$SCRATCH/listing'; sleep 2 ;; esac
exec '$KVCOMMAND' "\$@"
SH
chmod +x "$SCRATCH/slow-comspec.sh"
export COMSPEC="$SCRATCH/slow-comspec.sh"
for args in --order=name ""; do
  what="${args:-no options}"
  fresh
  rm -f "$SCRATCH/listing"
  before="$(cd "$dir" && ls -la --time-style=full-iso)"
  run_at_terminal $args
  wait_for_file "$SCRATCH/listing" "$what: the listing never began"
  sleep 0.3
  tmux_keys C-c
  tmux_wait_end 120
  rc="$(cat "$SCRATCH/rc")"
  if [ -n "$args" ]; then
    [ "$rc" -eq 130 ] || fail "$what, Ctrl-C while listing: exit $rc, expected 130: $(cat "$SCRATCH/err")"
    grep -q 'the run was stopped (Ctrl-C) before it moved anything; nothing was changed' "$SCRATCH/err" ||
      fail "$what, Ctrl-C while listing: $(cat "$SCRATCH/err")"
    [ "$(cd "$dir" && ls -la --time-style=full-iso)" = "$before" ] || fail "$what, Ctrl-C while listing: something changed"
  else
    [ "$rc" -eq 0 ] || fail "$what, Ctrl-C while listing: exit $rc: $(cat "$SCRATCH/err")"
    ordered || fail "$what, Ctrl-C while listing: the run did not finish the order"
  fi
done
unset COMSPEC
echo PASS
