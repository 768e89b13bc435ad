# labels: e2e
# More names than the file table holds end the run with 9 "Subscript out of range"
# before any file is moved; no list file is left behind, and stderr says in one line
# how many files there are and what takes any number.
source "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"

dir="$SCRATCH/dir"
mkdir "$dir"
# 1000 files and the list file that DIR lists as well: 1001 names.
(cd "$dir" && for i in $(seq 1 1000); do : >"f$i.txt"; done)
touch -d '2001-02-03 04:05:06' "$dir"/*
snapshot() { (cd "$dir" && find . -mindepth 1 -printf '%P %s %T@ %y\n' | grep -v '^kovalin.map ' | sort); }
before="$(snapshot)"

rc=0
(cd "$dir" && "$KOVALIN" --force >"$SCRATCH/out.bin" 2>"$SCRATCH/err" </dev/null) || rc=$?
[ "$rc" -eq 9 ] || { od -c "$SCRATCH/out.bin" | head >&2; fail "exit code $rc, expected 9"; }
grep -q $'^Subscript out of range in module KOVALIN  at address [0-9A-F]\{4\}:[0-9A-F]\{4\}\r$' \
  "$SCRATCH/out.bin" || { od -c "$SCRATCH/out.bin" >&2; fail "no report for 9"; }
[ "$(snapshot)" = "$before" ] || fail "files were touched"
[ ! -e "$dir/zk_temp" ] || fail "a holding directory was made"
[ ! -e "$dir/kovalin.map" ] || fail "the list file was left behind"
[ "$(wc -l <"$SCRATCH/err")" -eq 1 ] || fail "stderr is not one line: $(cat "$SCRATCH/err")"
grep -q '^kovalin: the directory holds 1000 files, more than the 999 .*nothing was moved\. --move and kovalin.s other options take any number\.$' \
  "$SCRATCH/err" || fail "stderr: $(cat "$SCRATCH/err")"
echo ok
