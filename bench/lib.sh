# One measurement of the benchmark, shared by bench/run (tmpfs, btrfs) and by the
# guest script under User-Mode Linux (vfat). Source it, then define two hooks:
#   place_cold DIR   drop what the file system caches of DIR's files (or nothing)
#   place_sectors    print the device's sectors written so far ("-" without a device)
#   place_flushes    print the device's flush requests so far ("-" where not known)
# and set BENCH_TOOL, FLOOR, KOVALIN and BENCH_SCRATCH (a folder off
# the measured device, for reports).

# The shell way a user would script: every file in name order copied into the holding
# directory with its time kept and then removed, then the same back.
SHELL_WAY='set -e
export LC_ALL=C
mkdir zk_temp
for f in *; do [ -f "$f" ] || continue; cp --preserve=timestamps -- "$f" zk_temp/ && rm -- "$f"; done
cd zk_temp
for f in *; do cp --preserve=timestamps -- "$f" ../ && rm -- "$f"; done
cd ..
rmdir zk_temp'

# mv of every file out and back, name order, one mv process per pass.
MV_WAY='set -e
export LC_ALL=C
mkdir zk_temp
files=()
for f in *; do [ -f "$f" ] && files+=("$f"); done
mv -t zk_temp -- "${files[@]}"
cd zk_temp
mv -t .. -- *
cd ..
rmdir zk_temp'

# method_command METHOD: sets cmd to the command line of METHOD.
method_command() {
  case "$1" in
    kovalin|empty) cmd=("$KOVALIN" --force) ;;  # tmpfs keeps its own order: measured anyway
    move) cmd=("$KOVALIN" --move --force) ;;
    kovalin-before|empty-before) cmd=("$KOVALIN_BEFORE" --force) ;;
    move-before) cmd=("$KOVALIN_BEFORE" --move --force) ;;
    # An order that needs the text module: under kovalin's own options a folder with
    # nothing to order is left as it is, so this is the start and the module's load.
    empty-natural) cmd=("$KOVALIN" --force --order=natural) ;;
    empty-natural-before) cmd=("$KOVALIN_BEFORE" --force --order=natural) ;;
    shell) cmd=(bash -c "$SHELL_WAY") ;;
    floor) cmd=("$FLOOR" copy .) ;;
    floor-rw) cmd=("$FLOOR" copy --rw .) ;;
    rename-floor) cmd=("$FLOOR" rename .) ;;
    renames) cmd=("$FLOOR" rename --no-commit .) ;;
    # The physical floors: the bare loops and one syncfs, what the device must take.
    floor-phys) cmd=("$FLOOR" copy --rw --one-sync .) ;;
    rename-phys) cmd=("$FLOOR" rename --one-sync .) ;;
    mv) cmd=(bash -c "$MV_WAY") ;;
    *) echo "bench: unknown method $1" >&2; return 1 ;;
  esac
}

# bench_calls PLACE WORKLOAD DIVISOR SEED METHOD DIR LOG
# One untimed run of METHOD under strace -c -f on a fresh workload: prints
# "calls: PLACE WORKLOAD METHOD CALLS FILES" (every system call of the process and its
# children; a run moves each file twice).
bench_calls() {
  local place="$1" workload="$2" divisor="$3" seed="$4" method="$5" dir="$6" log="$7"
  rm -rf "$dir"
  mkdir -p "$dir"
  local count _rest
  read -r count _rest <<<"$("$BENCH_TOOL" gen "$dir" "$workload" "$divisor" "$seed")"
  local -a cmd
  method_command "$method" || return 1
  local out="$BENCH_SCRATCH/strace.$$"
  echo "== $place $workload $method: strace -c -f" >>"$log"
  (cd "$dir" && exec strace -c -f -o "$out" "${cmd[@]}" >/dev/null 2>>"$log") || true
  local calls
  calls="$(awk '$NF == "total" { print ($4 ~ /^[0-9]+$/) ? $4 : $3 }' "$out")"
  rm -f "$out"
  echo "calls: $place $workload $method ${calls:-0} $count"
  rm -rf "$dir"
}

# bench_one PLACE WORKLOAD DIVISOR SEED METHOD RUN DIR LOG
# Builds the workload afresh in DIR (which is emptied), runs METHOD on it and prints
# one record: PLACE WORKLOAD METHOD RUN WALL_NS MAXRSS_KIB STATUS WRITTEN_BYTES CHECK ORDER
bench_one() {
  local place="$1" workload="$2" divisor="$3" seed="$4" method="$5" run="$6" dir="$7" log="$8"
  rm -rf "$dir"
  mkdir -p "$dir"
  local expected="0 0 0000000000000000"
  # "empty" is kovalin on a folder with no files: what a run costs before any file moves
  # (empty-natural: the same under --order=natural).
  case "$method" in empty*) ;; *) expected="$("$BENCH_TOOL" gen "$dir" "$workload" "$divisor" "$seed")" ;; esac
  place_cold "$dir"
  local before after report="$BENCH_SCRATCH/report.$$"
  before="$(place_sectors)"
  local flushes_before
  flushes_before="$(place_flushes 2>/dev/null || echo -)"
  local -a cmd
  local where="$dir"
  if [ "$method" = unmount ]; then
    # From outside the volume, which it unmounts, orders in place and mounts again.
    cmd=("$KOVALIN" --unmount --force "$dir") where=/
  else
    method_command "$method" || return 1
  fi
  echo "== $place $workload $method run $run" >>"$log"
  (cd "$where" && exec "$BENCH_TOOL" exec "$report" "${cmd[@]}" >/dev/null 2>>"$log")
  sync -f "$dir" 2>/dev/null || sync
  after="$(place_sectors)"
  local written=- flushes=- flushes_after
  [ "$before" != - ] && written=$(( (after - before) * 512 ))
  flushes_after="$(place_flushes 2>/dev/null || echo -)"
  [ "$flushes_before" != - ] && [ -n "$flushes_after" ] && [ "$flushes_after" != - ] &&
    flushes=$(( flushes_after - flushes_before ))
  local wall rss status
  read -r wall rss status <"$report"
  rm -f "$report"
  # What must be found afterwards: every file, same size and contents, nothing left over.
  local count bytes sum order left check=ok
  read -r count bytes sum order left <<<"$("$BENCH_TOOL" check "$dir")"
  if [ "$count $bytes $sum" != "$expected" ]; then check=lost
  elif [ "$left" != 0 ]; then check=leftover
  fi
  # tmpfs lists the newest entries first whatever their order: a complete run ends 3 there.
  [ "$status" != 0 ] && ! { [ "$place" = tmpfs ] && [ "$status" = 3 ]; } && check="exit$status"
  echo "$place $workload $method $run $wall $rss $status $written $check $order $flushes/$count"
  rm -rf "$dir"
}
