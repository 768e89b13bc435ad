# labels: e2e
# --help, --version, --list, --dry-run and every wrong command line leave the
# directory exactly as it was: same entries, same order, same times.
source "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"

dir="$SCRATCH/dir"
mkdir "$dir" "$dir/sub"
for n in C.TXT b.doc README A.TXT .hidden; do echo "$n" >"$dir/$n"; done
ln -s A.TXT "$dir/link"
touch -h -d '2001-02-03 04:05:06' "$dir"/* "$dir"/.hidden "$dir"
snapshot() { find "$dir" -printf '%p %s %T@ %C@\n'; }  # readdir order, times included
before="$(snapshot)"

# A fake interpreter that must never run.
printf '#!/bin/sh\ntouch "%s/interpreter-ran"\n' "$SCRATCH" >"$SCRATCH/mark.sh"
chmod +x "$SCRATCH/mark.sh"
export COMSPEC="$SCRATCH/mark.sh"

check() {  # EXPECTED-RC ARGS...: run in dir, compare exit code and the directory
  local expected="$1" rc=0
  shift
  (cd "$dir" && "$KOVALIN" "$@" >"$SCRATCH/out" 2>"$SCRATCH/err" </dev/null) || rc=$?
  [ "$rc" -eq "$expected" ] || { cat "$SCRATCH/err" >&2; fail "kovalin $*: exit code $rc, expected $expected"; }
  [ "$(snapshot)" = "$before" ] || fail "kovalin $*: the directory changed"
  [ ! -e "$SCRATCH/interpreter-ran" ] || fail "kovalin $*: the interpreter ran"
}

check 0 --help
grep -q '^Usage: kovalin' "$SCRATCH/out" || fail "--help prints no usage"
for option in --move --dry-run --list --help --version; do
  grep -q -- "$option" "$SCRATCH/out" || fail "--help does not document $option"
done
[ ! -s "$SCRATCH/err" ] || fail "--help wrote to stderr"
check 0 -h
grep -q '^Usage: kovalin' "$SCRATCH/out" || fail "-h prints no usage"
check 0 --version
grep -qE '^kovalin [0-9]+\.[0-9]+' "$SCRATCH/out" || fail "--version prints no version"

for args in "--bogus" "-x" "a b" "--help --bogus" "--dry-run --list" "--move=1"; do
  # shellcheck disable=SC2086
  check 2 $args
  [ ! -s "$SCRATCH/out" ] || fail "kovalin $args: usage error on stdout"
  grep -q "kovalin: " "$SCRATCH/err" || fail "kovalin $args: no message on stderr"
done
check 2 "$SCRATCH/no-such-directory"
grep -q "no-such-directory" "$SCRATCH/err" || fail "no message for a directory that cannot be entered"

# --list: the regular files as the file system lists them (readdir order).
check 0 --list
find "$dir" -mindepth 1 -maxdepth 1 -type f -printf '%f\n' | diff - "$SCRATCH/out" \
  || fail "--list differs from the directory's own order"
check 0 --list -- "$dir"
find "$dir" -mindepth 1 -maxdepth 1 -type f -printf '%f\n' | diff - "$SCRATCH/out" \
  || fail "--list DIR differs"

# --dry-run: the sorted order of what a run moves; the list file is deleted at the end.
# --force, as the scratch folder may lie on a file system that keeps its own order,
# which the run and its dry run refuse.
check 0 --dry-run --force
printf '%s\n' .hidden A.TXT C.TXT README b.doc | diff - "$SCRATCH/out" || fail "--dry-run order"
check 0 --dry-run --force --move "$dir"
printf '%s\n' .hidden A.TXT C.TXT README b.doc | diff - "$SCRATCH/out" || fail "--dry-run DIR order"
echo ok
