# labels: e2e
# Two runs started together on one directory, many times with random delays between
# their starts: nothing is lost, and while one run holds the directory the other
# refuses (exit 70, one line on stderr) without touching anything. Both methods; the
# bundled interpreter, a child of the run that holds the lock, is never held up.
# --force: the scratch folder's file system may keep its own order.
. "$(dirname "$0")/../lib/common.sh"

dir="$SCRATCH/dir"
mkdir "$dir" "$SCRATCH/pristine"
for i in $(seq 101 220); do head -c $(((i - 100) * 97)) /dev/urandom >"$SCRATCH/pristine/F$i.DAT"; done
# Enough bytes that a copy run lasts long enough for the other to start inside it.
head -c 4000000 /dev/urandom >"$SCRATCH/pristine/BIG.DAT"
manifest() { (cd "$1" && md5sum * | sort); }
want="$(manifest "$SCRATCH/pristine")"

refused=0
for round in $(seq 1 16); do
  rm -rf "$dir" && cp -a "$SCRATCH/pristine" "$dir"
  method=(); [ $((round % 2)) -eq 0 ] && method=(--move)
  delay_a="0.0$((RANDOM % 10))"; delay_b="0.0$((RANDOM % 10))"
  (sleep "$delay_a"; cd "$dir" && exec "$KOVALIN" --force "${method[@]}" >"$SCRATCH/a.out" 2>"$SCRATCH/a.err" </dev/null) &
  pid_a=$!
  (sleep "$delay_b"; cd "$dir" && exec "$KOVALIN" --force "${method[@]}" >"$SCRATCH/b.out" 2>"$SCRATCH/b.err" </dev/null) &
  pid_b=$!
  rc_a=0; wait "$pid_a" || rc_a=$?
  rc_b=0; wait "$pid_b" || rc_b=$?
  what="round $round (${method[*]:-copy}, delays $delay_a/$delay_b)"
  for run in a b; do
    rc_var="rc_$run"; rc="${!rc_var}"
    case "$rc" in
      # The scratch folder's own order aside, a run that went ahead has nothing to say.
      0 | 3) ! grep -v 'order of its own\|lists the newest files first\|table order' "$SCRATCH/$run.err" \
           || fail "$what: run $run said: $(cat "$SCRATCH/$run.err")" ;;
      70) grep -qx 'kovalin: another run of kovalin is ordering .*; nothing was done there' "$SCRATCH/$run.err" \
            || fail "$what: run $run refused without the message: $(cat "$SCRATCH/$run.err")"
          [ ! -s "$SCRATCH/$run.out" ] || fail "$what: the refused run $run showed something"
          refused=$((refused + 1)) ;;
      *) fail "$what: run $run exited $rc: $(cat "$SCRATCH/$run.err")" ;;
    esac
  done
  [ "$rc_a" -ne 70 ] || [ "$rc_b" -ne 70 ] || fail "$what: both runs refused"
  [ ! -e "$dir/zk_temp" ] && [ ! -e "$dir/kovalin.map" ] || fail "$what: zk_temp or kovalin.map is left"
  [ "$(manifest "$dir")" = "$want" ] || fail "$what: the files are not what they were"
done
# The delays overlap the runs in most rounds; a refusal proves the lock held.
[ "$refused" -ge 4 ] || fail "only $refused of 16 rounds had a refused run: the runs did not overlap"
echo "ok: $refused of 16 rounds had one run refused, nothing lost"
