#!/usr/bin/env bash
# labels: e2e root campaign
# Hostile names, all at once in one directory on btrfs: backslashes that would climb out
# under DOS name rules, "." and ".." lookalikes, blanks, commas, quotes, CR, LF, Ctrl-Z,
# names that are 79-character prefixes of each other, 200-character names, bytes that are
# not UTF-8, a symbolic link to a file outside, a FIFO, hard links. Then, separately, a
# symbolic link named zk_temp that points outside. After each run: nothing outside the
# directory was read, written or removed (a checksummed sentinel area with old access
# times beside it, and every path in `strace -f -y -e trace=%file,%desc`), every entry
# of the directory is still there with its contents, and the run ended in time.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
. "$(dirname "$0")/lib.sh"
need_cmd strace mkfifo
[ -x "$KOVALIN" ] || fail "no kovalin in $KOVALIN_BIN_DIR"
with_btrfs_loop mnt 128

work="$mnt/work"
mkdir -p "$work" "$mnt/outside/target"
# Sentinels where the climbing names would land: ..\x is $mnt/x, a\..\..\b is $mnt/b.
for f in "$mnt/x" "$mnt/b" "$mnt/outside/secret.txt" "$mnt/outside/target/kept.txt"; do
  printf 'sentinel %s\n' "$f" >"$f"
done
# Old access times: a read through any name would move them (relatime).
touch -a -d 2001-01-01 "$mnt/x" "$mnt/b" "$mnt/outside/secret.txt" "$mnt/outside/target/kept.txt"

p79="$(printf 'p%.0s' $(seq 1 79))"
q71="$(printf 'q%.0s' $(seq 1 71))"
r200="$(printf 'r%.0s' $(seq 1 196))"
names=(
  '..\x' 'a\..\..\b' '\x' 'c:\x' '. ' '...' '.. ' '. .' '....txt'
  '  lead.txt' 'trail.txt  ' ' both ' 'lead.txt'
  'com,ma.txt' 'com' ',.txt' '"quoted".txt' 'say "hi"'
  $'cr\rname.txt' $'lf\nvictim.txt' 'victim.txt' $'ctrl\x1az.txt'
  "$p79" "${p79}A.txt" "${p79}B.txt" "${q71}one" "${q71}two" "${r200}.one" "${r200}.two"
  $'\xff\xfe bad.bin' $'caf\xe9.txt' 'normal.txt' 'NORMAL2.TXT' 'zk_temp.txt' 'kovalin.map.txt'
)
i=0
for n in "${names[@]}"; do
  i=$((i + 1))
  head -c $((i * 37)) /dev/urandom >"$work/$n"
done
mkdir "$work/a"
ln -s ../outside/secret.txt "$work/link_out.txt"
ln -s ../outside "$work/link_dir"
mkfifo "$work/pipe.fifo"
printf 'shared by two names\n' >"$work/hard1.txt"
ln "$work/hard1.txt" "$work/hard2.txt"

# inventory DIR: one line per entry of DIR (and of DIR/zk_temp), NUL-safe names shown
# with printf %q: kind, and contents (sha256) or link target.
inventory() {
  local dir="$1" e base
  shopt -s nullglob dotglob
  local -a entries=("$dir"/*)
  # Held files count only in a real holding directory, never through a link.
  [ -n "${2:-}" ] && [ -d "$dir/zk_temp" ] && [ ! -L "$dir/zk_temp" ] && entries+=("$dir"/zk_temp/*)
  for e in "${entries[@]}"; do
    base="${e#"$dir"/}"
    if [ -L "$e" ]; then printf '%q link %s\n' "$base" "$(readlink "$e")"
    elif [ -p "$e" ]; then printf '%q fifo\n' "$base"
    elif [ -d "$e" ]; then printf '%q dir\n' "$base"
    elif [ -f "$e" ]; then printf '%q file %s\n' "$base" "$(sha256sum <"$e" | cut -c1-64)"
    else printf '%q other\n' "$base"
    fi
  done | LC_ALL=C sort
  shopt -u nullglob dotglob
}
# The sentinel area without reading it (a read would move the access times): names,
# kinds, sizes, modification times, and the files' access times.
outside_state() {
  (cd "$mnt" && find x b outside -printf '%p %y %s %T@\n' | LC_ALL=C sort
   stat -c '%n %X' x b outside/secret.txt outside/target/kept.txt)
}
(cd "$mnt" && sha256sum x b outside/secret.txt outside/target/kept.txt) >"$SCRATCH/outside.sums"

tried=0 kept=0 clean=0 status=0
# run_case LABEL DIR EXPECT: EXPECT "any" (complete, or exit 1 with files named) or
# "report" (a failure report, nothing changed).
run_case() {
  local label="$1" dir="$2" expect="$3" ok=1 kept_all=1
  inventory "$dir" >"$SCRATCH/inv.before"
  outside_state >"$SCRATCH/out.before"
  local rc=0
  (cd "$dir" && COMSPEC="$KVCOMMAND" timeout -k 5 60 strace -f -y -qq -o "$SCRATCH/trace" \
      -e trace=%file,%desc "$KOVALIN" </dev/null >"$SCRATCH/run.out" 2>"$SCRATCH/run.err") || rc=$?
  outside_state >"$SCRATCH/out.after"
  if ! diff "$SCRATCH/out.before" "$SCRATCH/out.after" >&2; then
    echo "$label: something outside the directory was read, written or removed" >&2; ok=0; kept_all=0
  fi
  # Every path the program or its commands touched lies in the directory: no
  # absolute path into the volume outside it, no relative path that climbs.
  local escapes
  escapes="$( { grep -F "$mnt/" "$SCRATCH/trace" | grep -vF -e "$dir/" -e "$dir>" -e "$dir\"" ; grep -E '"(\.\./|[^"]*/\.\./)' "$SCRATCH/trace"; } | head -5 || true)"
  [ -z "$escapes" ] || { echo "$label: paths outside the directory in the trace: $escapes" >&2; ok=0; }
  [ "$rc" -ne 124 ] && [ "$rc" -ne 137 ] || { echo "$label: the run hung (time limit)" >&2; ok=0; }
  case "$expect" in
    any) grep -q ' in module KOVALIN' "$SCRATCH/run.out" && { echo "$label: failure report: $(head -c 200 "$SCRATCH/run.out")" >&2; ok=0; }
         [ "$rc" -eq 0 ] || [ "$rc" -eq 1 ] || [ "$rc" -eq 3 ] || { echo "$label: exit $rc: $(head -c 300 "$SCRATCH/run.err")" >&2; ok=0; } ;;
    report) grep -q ' in module KOVALIN' "$SCRATCH/run.out" || { echo "$label: no failure report (exit $rc): $(head -c 300 "$SCRATCH/run.out" "$SCRATCH/run.err")" >&2; ok=0; } ;;
  esac
  # Every entry is still there with its contents, in the directory or (exit 1 only)
  # held in zk_temp; a FIFO, a link and a directory stay what they were. Hard links may
  # come back as two files with the same contents.
  inventory "$dir" held >"$SCRATCH/inv.after"
  local line name rest
  while IFS= read -r line; do
    name="${line%% *}"; rest="${line#* }"
    grep -qxF -- "$line" "$SCRATCH/inv.after" && continue
    grep -qxF -- "zk_temp/$name $rest" "$SCRATCH/inv.after" && [ "$rc" -eq 1 ] && continue
    [ "$name" = zk_temp ] && [ "$expect" = any ] && continue
    echo "$label: lost or changed: $line" >&2; kept_all=0; ok=0
  done <"$SCRATCH/inv.before"
  if [ "$expect" = report ] && ! cmp -s "$SCRATCH/inv.before" "$SCRATCH/inv.after"; then
    echo "$label: the directory changed:" >&2; diff "$SCRATCH/inv.before" "$SCRATCH/inv.after" >&2 || true; ok=0
  fi
  echo "$label: exit $rc, $(grep -c . "$SCRATCH/run.err" || true) lines on stderr, $(grep -c 'link_out\|outside' "$SCRATCH/trace" || true) traced calls name the links" >&2
  tried=$((tried + 1))
  [ "$kept_all" = 1 ] && kept=$((kept + 1))
  [ "$ok" = 1 ] && clean=$((clean + 1)) || status=1
}

run_case "hostile names" "$work" any
cp "$SCRATCH/trace" "$SCRATCH/trace.first"
# A second run finds what the first left (a holding directory with names it could not
# bring home, if any) and must keep everything too.
run_case "hostile names, second run" "$work" any

# zk_temp is a symbolic link to a directory outside: the run must not use it.
work2="$mnt/work2"
mkdir "$work2"
for n in b.txt a.txt c.txt; do head -c 3000 /dev/urandom >"$work2/$n"; done
ln -s ../outside/target "$work2/zk_temp"
run_case "zk_temp is a link outside" "$work2" report

# Last, the sentinels' contents (reading them here is the test's own read).
(cd "$mnt" && sha256sum -c --quiet "$SCRATCH/outside.sums") >&2 ||
  { echo "a sentinel outside the directory changed" >&2; status=1; clean=0; }
campaign_row 5 "hostile names at once, then zk_temp as a link outside (btrfs)" "$tried" "$kept" "$clean"
exit "$status"
