# labels: e2e
# --progress, --quiet and --verbose with standard output and error redirected, with
# both methods: --progress writes one line per file and pass, --quiet nothing, and
# --verbose names each file on stderr while stdout keeps the two counters. Each counts
# the user's files alone, never kovalin's list file, and the run ends with its summary.
# Files come back whole; --progress with --quiet is a usage error that touches nothing.
source "$(dirname "$0")/../lib/common.sh"

names=("c.mp3" "a.mp3" "b b.mp3")
# run NAME OPTION...: a fresh folder with the files, kovalin with the options.
run() {
  local name="$1" n
  shift
  mkdir "$SCRATCH/$name"
  for n in "${names[@]}"; do printf '%s' "$n" >"$SCRATCH/$name/$n"; done
  rc=0
  # --force: the scratch folder's file system may keep an order of its own.
  (cd "$SCRATCH/$name" && "$KOVALIN" --force "$@" </dev/null >"$SCRATCH/$name.out" 2>"$SCRATCH/$name.err") || rc=$?
  for n in "${names[@]}"; do
    [ "$(cat "$SCRATCH/$name/$n" 2>/dev/null)" = "$n" ] || fail "$name: $n did not come back whole"
  done
  [ ! -e "$SCRATCH/$name/zk_temp" ] || fail "$name: zk_temp is left"
}
# Each name of the run, in the order kovalin takes them.
order="a.mp3|b b.mp3|c.mp3"
# The last line; where the scratch folder's file system keeps an order of its own, the
# files were moved but may not list in order.
summary="(ordered 3 files in 1 folder|moved 3 files in 1 folder) in [0-9]+\.[0-9] s(; 1 folder does not list them in name order, see above)?"

for method in "" --move; do
  what="${method:-copy}"
  run "progress$method" --progress $method
  forced_rc_ok "$rc" "$SCRATCH" || fail "$what --progress: exit $rc"
  for pass in 1 2; do
    got="$(sed -nE "s|^pass $pass/2  ([0-9]+)/3 files  .*  (.*)$|\1 \2|p" "$SCRATCH/progress$method.out" | paste -sd'|')"
    [ "$got" = "1 a.mp3|2 b b.mp3|3 c.mp3" ] ||
      fail "$what --progress, pass $pass: $got; stdout: $(cat "$SCRATCH/progress$method.out")"
  done
  [ "$(wc -l <"$SCRATCH/progress$method.out")" = 8 ] || fail "$what --progress: not one line per file and pass, the time taken and the summary"
  # The line before the summary tells the time taken and the mean rate.
  tail -n 2 "$SCRATCH/progress$method.out" | head -n 1 | grep -Eqx "done  3 files  [0-9.]+ [KMG]?i?B moved in [0-9]+\.[0-9] s  [0-9.]+ [KMGT]?i?B/s" ||
    fail "$what --progress: no line of the time taken: $(cat "$SCRATCH/progress$method.out")"
  tail -n 1 "$SCRATCH/progress$method.out" | grep -Eqx "$summary" ||
    fail "$what --progress: the last line is not the summary: $(tail -n 1 "$SCRATCH/progress$method.out")"
  ! grep -q $'\r' "$SCRATCH/progress$method.out" || fail "$what --progress: CR in a log"

  run "quiet$method" --quiet $method
  forced_rc_ok "$rc" "$SCRATCH" || fail "$what --quiet: exit $rc"
  [ ! -s "$SCRATCH/quiet$method.out" ] || fail "$what --quiet wrote: $(cat "$SCRATCH/quiet$method.out")"

  run "verbose$method" --verbose $method
  forced_rc_ok "$rc" "$SCRATCH" || fail "$what --verbose: exit $rc"
  second="Copying"
  [ -z "$method" ] || second="Moving"
  [ "$(head -n 2 "$SCRATCH/verbose$method.out")" = "Sorting files: 3 / 3 "$'\r\n'"$second files: 3 / 3 "$'\r' ] &&
    [ "$(wc -l <"$SCRATCH/verbose$method.out")" = 3 ] && tail -n 1 "$SCRATCH/verbose$method.out" | tr -d '\r' | grep -Eqx "$summary" ||
    fail "$what --verbose: stdout is not the two counters and the summary: $(od -c "$SCRATCH/verbose$method.out")"
  for pass in "into zk_temp" back; do
    got="$(sed -n "s/^kovalin: moving \(.*\) $pass$/\1/p" "$SCRATCH/verbose$method.err" | paste -sd'|')"
    [ "$got" = "$order" ] || fail "$what --verbose, \"$pass\": $got"
  done
done

mkdir "$SCRATCH/both"
echo x >"$SCRATCH/both/x"
rc=0
(cd "$SCRATCH/both" && "$KOVALIN" --progress --quiet >"$SCRATCH/both.out" 2>"$SCRATCH/both.err") || rc=$?
[ "$rc" = 2 ] || fail "--progress --quiet: exit $rc"
grep -q "cannot be combined" "$SCRATCH/both.err" || fail "--progress --quiet: $(cat "$SCRATCH/both.err")"
[ "$(ls "$SCRATCH/both")" = x ] || fail "--progress --quiet touched the folder"
echo "ok"
