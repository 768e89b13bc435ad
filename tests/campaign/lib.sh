# The fault campaign's shared machinery: the fixture, the checks that prove no file was
# lost, and the sweep that injects one real fault (a kill, EIO, ENOSPC) at every call of
# a run and checks the directory after the faulty run and after one clean run.
# Source after tests/lib/common.sh. Runs on the host and inside User-Mode Linux (the
# host's / is the guest's root there, so every path is the same).
#
# Sizes: KOVALIN_CAMPAIGN=full tries every point; otherwise a sample that still covers
# every phase of the run (recovery, listing, both passes, the end) and every kind of call.

CAMPAIGN_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$CAMPAIGN_DIR/../lib/faults.sh"
CAMPAIGN_WRAPPER="$CAMPAIGN_DIR/interpreter-wrap.sh"
CAMPAIGN_FULL=0
[ "${KOVALIN_CAMPAIGN:-}" = full ] && CAMPAIGN_FULL=1

# Calls that change something. Opens count only when they open for writing or create.
CAMPAIGN_CHANGE_SET="open,openat,openat2,creat,write,pwrite64,writev,pwritev,pwritev2,copy_file_range,sendfile,ftruncate,fallocate,rename,renameat,renameat2,link,linkat,symlink,symlinkat,unlink,unlinkat,mkdir,mkdirat,rmdir,utimensat,futimesat,utime,utimes,fchmod,fchmodat,chmod"
CAMPAIGN_READ_SET="read,pread64,readv,preadv"
CAMPAIGN_TRACE_SET="$CAMPAIGN_CHANGE_SET,$CAMPAIGN_READ_SET"
# The I/O error sweep: reads, writes and unlinks.
CAMPAIGN_IO_SET="read,pread64,readv,write,pwrite64,writev,copy_file_range,unlink,unlinkat"

# ---------------------------------------------------------------------------------------
# Results: one line per campaign row, "part<TAB>case<TAB>tried<TAB>lost nothing<TAB>all
# checks passed", appended to $CAMPAIGN_RESULTS (a file) when set, and printed.

campaign_row() {
  local part="$1" label="$2" tried="$3" kept="$4" clean="$5"
  printf 'CAMPAIGN\t%s\t%s\t%s\t%s\t%s\n' "$part" "$label" "$tried" "$kept" "$clean"
  if [ -n "${CAMPAIGN_RESULTS:-}" ]; then
    printf '%s\t%s\t%s\t%s\t%s\n' "$part" "$label" "$tried" "$kept" "$clean" >>"$CAMPAIGN_RESULTS"
  fi
}

# campaign_table FILE: the rows of FILE as a Markdown table.
campaign_table() {
  printf '| part | case | tried | lost nothing | all checks passed |\n|---|---|---:|---:|---:|\n'
  sort -t$'\t' -k1,1n -k2,2 "$1" | while IFS=$'\t' read -r part label tried kept clean; do
    printf '| %s | %s | %s | %s | %s |\n' "$part" "$label" "$tried" "$kept" "$clean"
  done
}

# ---------------------------------------------------------------------------------------
# The fixture: 34 files of mixed sizes (0 bytes to 100 kB, around the 2048-byte copy
# buffer), DOS 8.3 names in upper case (one directory slot each, so the order check is
# strict on FAT), a file without extension, unique base names, even-second times from
# 1981 to 2106, created in a shuffled order. Kept as DIR/ORDER (creation order) and the
# files; campaign_restore re-creates it.

CAMPAIGN_FIXTURE_ROWS=(
  "ZULU.TXT 4097 1234567890" "ALPHA.MP3 65536 1000000000" "MIKE.DAT 0 1500000000"
  "BRAVO.MP3 2048 1600000000" "README 1000 1300000000" "KILO.MP3 2047 1100000000"
  "CHARLIE.WAV 2049 1200000000" "YANKEE.TXT 1 400000000" "DELTA.MP3 100000 1700000000"
  "X_RAY.BIN 511 1650000000" "ECHO.MP3 12000 1650000002" "WHISKEY.OGG 6144 1400000000"
  "FOXTROT.MP3 30000 1450000000" "VICTOR.OGG 8192 1550000000" "GOLF.MP3 4095 1580000000"
  "UNIFORM.OGG 16384 1590000000" "HOTEL.MP3 4096 1620000000" "TANGO.FLA 24576 1630000000"
  "INDIA.MP3 7 1640000000" "SIERRA.FLA 32768 1660000000" "JULIET.MP3 3000 1670000000"
  "ROMEO.M4A 9000 1680000000" "LIMA.MP3 10240 1690000000" "QUEBEC.M4A 40000 1710000000"
  "NOVEMBER.MP3 5000 1720000000" "PAPA.M4A 6143 1730000000" "OSCAR.MP3 512 1740000000"
  "A1.JPG 300 1750000000" "B22.JPG 2500 1760000000" "Z9.JPG 70000 1770000000"
  "AB.TXT 20000 1780000000" "ABC.TXT 50000 1790000000" "00.M3U 100 400000002"
  "A.JPG 1 4294000000"
)

# campaign_make_fixture DIR: makes the pristine fixture in DIR (a new folder).
campaign_make_fixture() {
  local dir="$1" row name size stamp
  mkdir -p "$dir/files"
  : >"$dir/ORDER"
  for row in "${CAMPAIGN_FIXTURE_ROWS[@]}"; do
    read -r name size stamp <<<"$row"
    head -c "$size" /dev/urandom >"$dir/files/$name"
    touch -d "@$stamp" "$dir/files/$name"
    printf '%s\n' "$name" >>"$dir/ORDER"
  done
  campaign_manifest "$dir/files" >"$dir/MANIFEST"
  # The order a sorted run must produce: by base name (in front of the first dot), as
  # unsigned bytes; base names are unique in this fixture.
  awk '{ b = $0; i = index(b, "."); if (i) b = substr(b, 1, i - 1); print b "\t" $0 }' "$dir/ORDER" |
    LC_ALL=C sort -t$'\t' -k1,1 | cut -f2 >"$dir/SORTED"
}

# campaign_manifest DIR: "name<TAB>size<TAB>sha256<TAB>mtime seconds" of DIR's regular
# files, sorted by name.
campaign_manifest() {
  campaign_snapshot "$1" /dev/stdout |
    awk -F'\t' -v OFS='\t' '$1 !~ /\// && $2 ~ /^regular/ { print $1, $3, $5, $4 }' | LC_ALL=C sort
}

# campaign_restore STATE WORK: re-creates WORK from a saved state (STATE/files, created in
# the order of STATE/ORDER, whose lines may name "zk_temp/" and "zk_temp/NAME").
campaign_restore() {
  local state="$1" work="$2"
  rm -rf "$work"
  mkdir "$work"
  local -a batch=()
  local line
  while IFS= read -r line; do
    case "$line" in
      */) [ ${#batch[@]} -gt 0 ] && cp --preserve=timestamps -- "${batch[@]}" "$work/"; batch=()
          mkdir -p "$work/$line" ;;
      */*) [ ${#batch[@]} -gt 0 ] && cp --preserve=timestamps -- "${batch[@]}" "$work/"; batch=()
           cp --preserve=timestamps -- "$state/files/$line" "$work/$line" ;;
      *) batch+=("$state/files/$line") ;;
    esac
  done <"$state/ORDER"
  [ ${#batch[@]} -gt 0 ] && cp --preserve=timestamps -- "${batch[@]}" "$work/"
  return 0
}

# campaign_save WORK STATE: saves WORK (with a holding directory, one level) as a state.
campaign_save() {
  local work="$1" state="$2" name sub
  rm -rf "$state"
  mkdir -p "$state/files"
  : >"$state/ORDER"
  while IFS= read -r name; do
    if [ -d "$work/$name" ]; then
      printf '%s/\n' "$name" >>"$state/ORDER"
      mkdir -p "$state/files/$name"
      while IFS= read -r sub; do
        [ -f "$work/$name/$sub" ] || continue
        cp --preserve=timestamps -- "$work/$name/$sub" "$state/files/$name/$sub"
        printf '%s/%s\n' "$name" "$sub" >>"$state/ORDER"
      done < <(ls -f -- "$work/$name" | grep -vx '\.\|\.\.')
    elif [ -f "$work/$name" ]; then
      cp --preserve=timestamps -- "$work/$name" "$state/files/$name"
      printf '%s\n' "$name" >>"$state/ORDER"
    fi
  done < <(ls -f -- "$work" | grep -vx '\.\|\.\.')
}

# ---------------------------------------------------------------------------------------
# Checks. Few processes per check: inside User-Mode Linux every fork is expensive.

# campaign_snapshot WORK OUT: one line per entry of WORK and of WORK/zk_temp:
# "path<TAB>type<TAB>size<TAB>mtime seconds<TAB>sha256" (path relative to WORK; sha256
# only for regular files). Names must not hold tabs or newlines (the fixture's don't).
campaign_snapshot() {
  local work="$1" out="$2" e
  local -a all=() regular=()
  shopt -s nullglob dotglob
  all=("$work"/*)
  [ -d "$work/zk_temp" ] && [ ! -L "$work/zk_temp" ] && all+=("$work"/zk_temp/*)
  shopt -u nullglob dotglob
  for e in "${all[@]}"; do [ -f "$e" ] && [ ! -L "$e" ] && regular+=("$e"); done
  if [ ${#all[@]} -eq 0 ]; then : >"$out"; return 0; fi
  {
    stat -c 'S	%n	%F	%s	%Y' -- "${all[@]}"
    [ ${#regular[@]} -gt 0 ] && sha256sum -- "${regular[@]}"
  } | awk -v prefix="$work/" -v OFS='\t' '
    $1 == "S" { split($0, f, "\t"); p = substr(f[2], length(prefix) + 1); order[++n] = p
                type[p] = f[3]; size[p] = f[4]; stamp[p] = f[5]; next }
    { h = $1; p = substr($0, length(h) + 3); p = substr(p, length(prefix) + 1); sha[p] = h }
    END { for (i = 1; i <= n; i++) { p = order[i]; print p, type[p], size[p], stamp[p], sha[p] } }' >"$out"
}

# campaign_check_kept MANIFEST SNAPSHOT: every file of MANIFEST has a complete copy (same
# bytes, same time) in the directory or in its zk_temp. This must hold at every instant,
# also right after a fault. Prints what is lost.
campaign_check_kept() {
  awk -F'\t' '
    FILENAME == ARGV[1] { want[$1] = $2 "/" $3 "/" $4; next }
    $2 == "regular file" || $2 == "regular empty file" { have[$1] = $3 "/" $5 "/" $4 }
    END {
      bad = 0
      for (n in want) if (have[n] != want[n] && have["zk_temp/" n] != want[n]) {
        printf "lost %s (here: %s; held: %s); ", n, have[n], have["zk_temp/" n]; bad = 1
      }
      exit bad
    }' "$1" "$2"
}

# campaign_check_done MANIFEST SNAPSHOT [ORDER_FILE SORTED]: after a complete run the
# directory holds exactly the files of MANIFEST with their bytes and times, and nothing
# else (no zk_temp, no kovalin.map); with ORDER_FILE (the directory's order as an
# independent reader saw it), the files stand in the order of SORTED.
campaign_check_done() {
  local manifest="$1" snapshot="$2" order="${3:-}" sorted="${4:-}"
  awk -F'\t' -v order="$order" -v sorted="$sorted" '
    FILENAME == ARGV[1] { want[$1] = $2 "/" $3 "/" $4; next }
    {
      if ($2 != "regular file" && $2 != "regular empty file") { printf "left: %s (%s); ", $1, $2; bad = 1; next }
      if (!($1 in want)) { printf "left: %s; ", $1; bad = 1; next }
      got[$1] = 1
      if ($3 "/" $5 "/" $4 != want[$1]) { printf "changed: %s; ", $1; bad = 1 }
    }
    END {
      for (n in want) if (!(n in got)) { printf "missing: %s; ", n; bad = 1 }
      if (order != "") {
        i = 0; while ((getline line < sorted) > 0) expect[++i] = line
        j = 0; seen = ""
        while ((getline line < order) > 0) if (line in want) { seen = seen line " "; if (expect[++j] != line) out = 1 }
        if (out) { printf "not in order: %s; ", seen; bad = 1 }
      }
      exit bad
    }' "$manifest" "$snapshot"
}

# ---------------------------------------------------------------------------------------
# Running the program. Every run: the current directory is WORK, standard input is
# /dev/null, COMSPEC is the wrapper (which runs the bundled kvcommand and may trace or
# fault one of the commands), a time limit catches a hang.

CAMPAIGN_TIMEOUT="${CAMPAIGN_TIMEOUT:-120}"

# campaign_run STATE_DIR WORK OUT_PREFIX [strace options...] -- [program arguments...]
# Sets CAMPAIGN_RC. Standard output and error go to OUT_PREFIX.out / .err.
campaign_run() {
  local sdir="$1" work="$2" out="$3"
  shift 3
  local -a tracer=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do tracer+=("$1"); shift; done
  [ "${1:-}" = -- ] && shift
  rm -f "$sdir/children"
  CAMPAIGN_RC=0
  (
    cd "$work" || exit 99
    export COMSPEC="$CAMPAIGN_WRAPPER" CAMPAIGN_STATE="$sdir" KVCOMMAND
    if [ ${#tracer[@]} -gt 0 ]; then
      exec timeout -k 5 "$CAMPAIGN_TIMEOUT" strace "${tracer[@]}" "$KOVALIN" "$@"
    else
      exec timeout -k 5 "$CAMPAIGN_TIMEOUT" "$KOVALIN" "$@"
    fi
  ) </dev/null >"$out.out" 2>"$out.err" &
  # Waited for as a background job, so the shell reports no "Killed" for it.
  wait $! 2>/dev/null || CAMPAIGN_RC=$?
}

# campaign_outcome OUT_PREFIX RC: how a run ended, one word: complete (0, or 6 when only
# its display could not be written), held (1: files named as left in the holding
# directory), kept (3: complete, but files named as keeping their place or out of table
# order), report (a failure report), refused (8: refused before anything moved, saying
# so), usage (2), hang (time limit), killed (the injected kill), crash (any other end).
campaign_outcome() {
  local out="$1" rc="$2"
  if grep -q ' in module KOVALIN' "$out.out" 2>/dev/null; then echo report
  elif [ "$rc" -eq 0 ]; then echo complete
  # A complete run whose display could not be written (the fault hit standard output).
  elif [ "$rc" -eq 6 ] && grep -q 'could not be written in full' "$out.err" 2>/dev/null; then echo complete
  elif [ "$rc" -eq 1 ]; then echo held
  elif [ "$rc" -eq 3 ]; then echo kept
  elif [ "$rc" -eq 8 ] && grep -q 'nothing was moved\|nothing was made or moved' "$out.err" 2>/dev/null; then echo refused
  elif [ "$rc" -eq 124 ]; then echo hang
  elif [ "$rc" -eq 137 ]; then echo killed
  elif grep -q 'error while loading shared libraries' "$out.err" 2>/dev/null; then echo nostart
  else echo "crash"
  fi
}

# ---------------------------------------------------------------------------------------
# Points: the dry run traces every call of CAMPAIGN_TRACE_SET, in the program (strace
# without -f) and in each command it starts (the COMSPEC wrapper traces that child), each
# with time stamps; merged in time order they give the run's calls one by one. strace
# counts calls for injection per system call and per process, so the N-th call of the
# run is addressed as (process, system call, its ordinal among that call's invocations
# in that process).
#
# Points file, one line per point: G, phase, process (main or child index), system call,
# ordinal, and the traced line.

# campaign_points SDIR KIND: KIND "change" (calls that change something) or "io" (every
# read, write and unlink). Reads SDIR/main.log and SDIR/child.K.log; prints points.
campaign_points() {
  local sdir="$1" kind="$2" k
  {
    awk -v proc=main -f "$CAMPAIGN_DIR/points.awk" "$sdir/main.log"
    for k in $(seq 1 "$(cat "$sdir/children" 2>/dev/null || echo 0)"); do
      [ -f "$sdir/child.$k.log" ] || continue
      awk -v proc="$k" -v cmd="$(head -c 20 "$sdir/child.$k.cmd" | awk '{print tolower($2)}')" \
        -f "$CAMPAIGN_DIR/points.awk" "$sdir/child.$k.log"
    done
  } | LC_ALL=C sort -t$'\t' -k1,1n -s | awk -F'\t' -v OFS='\t' -v kind="$kind" '
    BEGIN { phase = "start" }
    # Phases follow the program: the calls before it runs DIR recover an earlier run,
    # then come the listing, the two passes (from their labels) and the end.
    $2 == "main" && $3 ~ /^write/ && index($6, "Sorting files:") { phase = "pass1" }
    $2 == "main" && $3 ~ /^write/ && index($6, "Copying files:") { phase = "pass2" }
    $2 == "main" && phase == "pass2" && $3 ~ /^unlink/ && index($6, "\"kovalin.map\"") { phase = "end" }
    $2 != "main" && $7 == "dir" && phase == "start" { phase = "listing" }
    {
      p = ($2 == "main") ? phase : phase "/" $7
      if (kind == "change" && $5 !~ /^change/) next
      if (kind == "io" && $5 != "io" && $5 != "change-io") next
      print ++g, p, $2, $3, $4, substr($6, 1, 160)
    }'
}

# campaign_select POINTS TARGET: the points to try. Every point in full mode; otherwise
# about TARGET points evenly spread, plus the first and last point of each (phase,
# process, system call) group, so each phase and kind of call is hit.
campaign_select() {
  local points="$1" target="$2"
  if [ "$CAMPAIGN_FULL" = 1 ]; then cat "$points"; return; fi
  local total stride
  total="$(wc -l <"$points")"
  stride=$(( (total + target - 1) / target ))
  [ "$stride" -lt 1 ] && stride=1
  awk -F'\t' -v stride="$stride" '
    { key = $2 SUBSEP $3 SUBSEP $4; if (!(key in first)) first[key] = NR; last[key] = NR; line[NR] = $0 }
    END {
      for (k in first) { pick[first[k]] = 1; pick[last[k]] = 1 }
      for (i = 1; i <= NR; i++) if ((i - 1) % stride == int(stride / 2) || (i in pick)) print line[i]
    }' "$points"
}

# campaign_dry_run SDIR WORK METHOD_ARGS...: one traced run without faults; leaves
# main.log, child.K.log and child.K.cmd in SDIR and returns the run's exit code.
campaign_dry_run() {
  local sdir="$1" work="$2"
  shift 2
  rm -f "$sdir"/child.*.log "$sdir"/child.*.cmd "$sdir/main.log"
  CAMPAIGN_CHILD_MODE=count CAMPAIGN_SET="$CAMPAIGN_TRACE_SET" \
    campaign_run "$sdir" "$work" "$sdir/dry" -ttt -o "$sdir/main.log" -e trace="$CAMPAIGN_TRACE_SET" -- "$@"
  return "$CAMPAIGN_RC"
}

# campaign_fault_run SDIR WORK POINT ACTION METHOD_ARGS...: runs the program with the
# fault ACTION (signal=KILL, error=EIO, ...) injected at POINT (a points line).
campaign_fault_run() {
  local sdir="$1" work="$2" point="$3" action="$4"
  shift 4
  local g phase proc sys nth text
  IFS=$'\t' read -r g phase proc sys nth text <<<"$point"
  if [ "$proc" = main ]; then
    fault_args --own "$sys" "$action" "$nth"
    CAMPAIGN_CHILD_MODE=pass campaign_run "$sdir" "$work" "$sdir/fault" "${FAULT_ARGS[@]}" -- "$@"
  else
    CAMPAIGN_CHILD_MODE=inject CAMPAIGN_CHILD="$proc" CAMPAIGN_CHILD_SYS="$sys" \
      CAMPAIGN_CHILD_FAULT="$action" CAMPAIGN_CHILD_WHEN="$nth" \
      campaign_run "$sdir" "$work" "$sdir/fault" -- "$@"
  fi
}

# ---------------------------------------------------------------------------------------
# The sweep.

# How the directory's order is read after a run: CAMPAIGN_ORDER_FN names a function that
# gets WORK and prints its entries in on-disk order (default: readdir order, which is
# the on-disk order on btrfs and FAT). Empty CAMPAIGN_SORTED: no order check (a file
# system that keeps no creation order).
campaign_readdir_order() { ls -f -- "$1" | grep -vx '\.\|\.\.'; }
CAMPAIGN_ORDER_FN="${CAMPAIGN_ORDER_FN:-campaign_readdir_order}"

# campaign_try_point SDIR FIXTURE START WORK POINT ACTION ARGS...: restores START, runs
# with the fault, checks, runs clean, checks; appends one record to SDIR/records:
# G, phase, process, call, ordinal, action, outcome of the faulty run, exit code of the
# clean run, kept (1: every file had a complete copy after the fault and after the
# clean run), done (1: every check passed), reason.
campaign_try_point() {
  local sdir="$1" fixture="$2" start="$3" work="$4" point="$5" action="$6"
  shift 6
  local g phase proc sys nth text
  IFS=$'\t' read -r g phase proc sys nth text <<<"$point"
  campaign_restore "$start" "$work"
  campaign_fault_run "$sdir" "$work" "$point" "$action" "$@"
  local outcome rc clean_rc kept=1 done=1 reason=""
  rc="$CAMPAIGN_RC"
  outcome="$(campaign_outcome "$sdir/fault" "$rc")"
  # A kill in one of the commands ends that command only; the program goes on.
  case "$action:$outcome" in
    signal=KILL:killed | *:complete | *:held | *:kept | *:report | *:refused | *:nostart)
      [ "$action:$outcome:$proc" = "signal=KILL:complete:main" ] && reason+="kill point not reached; " ;;
    signal=KILL:*) reason+="kill point not reached ($outcome, exit $rc); " ;;
    *) done=0; reason+="faulty run ended as $outcome (exit $rc): $(tail -c 300 "$sdir/fault.err" | tr '\n' ' '); " ;;
  esac
  campaign_snapshot "$work" "$sdir/snap"
  if ! campaign_check_kept "$fixture/MANIFEST" "$sdir/snap" >"$sdir/why"; then
    kept=0; done=0; reason+="after the fault: $(head -c 300 "$sdir/why"); "
  fi
  CAMPAIGN_CHILD_MODE=pass campaign_run "$sdir" "$work" "$sdir/clean" -- "$@"
  clean_rc="$CAMPAIGN_RC"
  if [ "$clean_rc" -ne 0 ]; then
    done=0; reason+="clean run exit $clean_rc: $(head -c 300 "$sdir/clean.out" "$sdir/clean.err" | tr '\n' ' '); "
  fi
  campaign_snapshot "$work" "$sdir/snap"
  if ! campaign_check_kept "$fixture/MANIFEST" "$sdir/snap" >"$sdir/why"; then
    kept=0; done=0; reason+="after the clean run: $(head -c 300 "$sdir/why"); "
  fi
  local order=""
  if [ -n "${CAMPAIGN_SORTED:-}" ]; then
    order="$sdir/order"
    "$CAMPAIGN_ORDER_FN" "$work" >"$order" || { done=0; reason+="cannot read the order; "; }
  fi
  if ! campaign_check_done "$fixture/MANIFEST" "$sdir/snap" "$order" "${CAMPAIGN_SORTED:-}" >"$sdir/why"; then
    done=0; reason+="after the clean run: $(head -c 400 "$sdir/why"); "
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' \
    "$g" "$phase" "$proc" "$sys" "$nth" "$action" "$outcome" "$clean_rc" "$kept" "$done" "$reason" >>"$sdir/records"
  if [ "$done" != 1 ] || [ -n "$reason" ]; then
    printf 'point %s (%s, %s %s #%s, %s): %s\n   at: %s\n' "$g" "$phase" "$proc" "$sys" "$nth" "$action" "$reason" "$text" >&2
  fi
}

# campaign_baseline SDIR FIXTURE WORK ARGS...: the traced dry run from the pristine
# fixture, which must itself be a complete, clean run. Leaves the logs in SDIR.
campaign_baseline() {
  local sdir="$1" fixture="$2" work="$3"
  shift 3
  campaign_restore "$fixture" "$work"
  local rc=0 why order=""
  campaign_dry_run "$sdir" "$work" "$@" || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "baseline run (no fault) ended with exit $rc:" >&2
    cat "$sdir/dry.out" "$sdir/dry.err" >&2
    return 1
  fi
  if [ -n "${CAMPAIGN_SORTED:-}" ]; then
    order="$sdir/order"
    "${CAMPAIGN_BASELINE_ORDER_FN:-$CAMPAIGN_ORDER_FN}" "$work" >"$order"
  fi
  campaign_snapshot "$work" "$sdir/snap"
  if ! why="$(campaign_check_done "$fixture/MANIFEST" "$sdir/snap" "$order" "${CAMPAIGN_SORTED:-}")"; then
    echo "baseline run (no fault) did not order the directory cleanly: $why" >&2
    return 1
  fi
}

# campaign_sweep SDIR FIXTURE WORK KIND ACTION TARGET WORKER WORKERS -- ARGS...
# KIND: change | io. Points are dealt round-robin to WORKERS workers; this is number
# WORKER (0-based). Records go to SDIR/records.
campaign_sweep() {
  local sdir="$1" fixture="$2" work="$3" kind="$4" action="$5" target="$6" worker="$7" workers="$8"
  shift 8
  [ "${1:-}" = -- ] && shift
  mkdir -p "$sdir"
  campaign_baseline "$sdir" "$fixture" "$work" "$@" || return 1
  campaign_points "$sdir" "$kind" >"$sdir/points.$kind"
  campaign_select "$sdir/points.$kind" "$target" | awk -v w="$worker" -v n="$workers" '(NR - 1) % n == w' \
    >"$sdir/selected"
  echo "sweep $kind/$action: $(wc -l <"$sdir/points.$kind") points, worker $worker of $workers tries $(wc -l <"$sdir/selected")" >&2
  local point
  while IFS= read -r point; do
    campaign_try_point "$sdir" "$fixture" "$fixture" "$work" "$point" "$action" "$@"
  done <"$sdir/selected"
}

# campaign_recovery_sweep SDIR FIXTURE WORK STARTS TARGET WORKER WORKERS -- ARGS...
# Kills during the recovery of an interrupted run: for STARTS first kills spread over
# both passes, the run after it is killed at its calls before the listing (where it
# brings the held files home), then a clean run follows. Records to SDIR/records.
campaign_recovery_sweep() {
  local sdir="$1" fixture="$2" work="$3" starts="$4" target="$5" worker="$6" workers="$7"
  shift 7
  [ "${1:-}" = -- ] && shift
  mkdir -p "$sdir"
  campaign_baseline "$sdir" "$fixture" "$work" "$@" || return 1
  campaign_points "$sdir" change >"$sdir/points.first"
  # First kills: spread over the change points of the program in both passes.
  awk -F'\t' '$3 == "main" && ($2 == "pass1" || $2 == "pass2")' "$sdir/points.first" >"$sdir/passes"
  local total i
  total="$(wc -l <"$sdir/passes")"
  [ "$total" -gt 0 ] || { echo "no points in the passes" >&2; return 1; }
  # Spread over both passes; each start is the first call of a kind at or after its
  # place, the kinds taking turns: in the middle of a copy's data, right at a delete,
  # at the create of a copy, at the stamp of a copied file.
  local -a firsts=() kinds=(write unlink open utimensat)
  for ((i = 1; i <= starts; i++)); do
    firsts+=("$(awk -F'\t' -v from="$(( (2 * i - 1) * total / (2 * starts) + 1 ))" -v kind="${kinds[(i - 1) % 4]}" \
      'NR >= from && index($4, kind) == 1 { print; exit }' "$sdir/passes")")
    [ -n "${firsts[-1]}" ] || unset 'firsts[-1]'
  done
  local first state point n=0
  for first in "${firsts[@]}"; do
    n=$((n + 1))
    state="$sdir/state.$n"
    campaign_restore "$fixture" "$work"
    campaign_fault_run "$sdir" "$work" "$first" signal=KILL "$@"
    campaign_save "$work" "$state"
    # The recovery run's calls, traced from that state.
    campaign_restore "$state" "$work"
    campaign_dry_run "$sdir" "$work" "$@" || true
    campaign_points "$sdir" change | awk -F'\t' '$2 ~ /^start/' >"$sdir/points.recovery.$n"
    echo "recovery after a kill at point $(cut -f1,2,6 <<<"$first" | tr '\t' ' ' | head -c 150): $(wc -l <"$sdir/points.recovery.$n") points" >&2
    campaign_select "$sdir/points.recovery.$n" "$target" | awk -v w="$worker" -v k="$workers" '(NR - 1) % k == w' |
      while IFS= read -r point; do
        campaign_try_point "$sdir" "$fixture" "$state" "$work" "$(printf '%s' "$point" | awk -F'\t' -v OFS='\t' -v n="$n" '{ $2 = "after-kill-" n ":" $2; print }')" signal=KILL "$@"
      done
  done
}

# campaign_summary RECORDS...: "tried<TAB>kept<TAB>done" over the records files.
campaign_summary() {
  cat "$@" 2>/dev/null | awk -F'\t' '{ t++; k += $9; d += $10 } END { printf "%d\t%d\t%d\n", t, k, d }'
}
