# labels: e2e root
# Where the file system decides the order of entries (tmpfs newest first, ext4 by name
# hash, in a small directory as in an htree one, xfs by layout), a run touches nothing:
# every inode number and ctime stays, no zk_temp or list file appears, stderr says why
# in one sentence and the exit code is 4. --force runs anyway, says that the file system
# does not list the files in the order they were written back and ends with 3 (the order
# was not made), never 0; under kovalin's own options its last line says the files were
# moved, not ordered. An ext4 volume made
# without dir_index lists in place, so it is ordered. A directory the run cannot write
# is named with the host's reason before the failure report, which stays as it was;
# a volume made read-only during the run is named after the report.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
need_loop
need_cmd mkfs.ext4 stat runuser

# fill DIR N: N files created in reverse name order.
fill() {
  local k
  mkdir -p "$1"
  for ((k = $2; k >= 1; k--)); do printf '%d\n' "$k" >"$1/$(printf 'f%03d' "$k")"; done
}

# state DIR: every entry's inode, ctime and name, and the directory's own.
state() { (cd "$1" && stat -c '%i %.9Z %n' . * 2>/dev/null | LC_ALL=C sort -k3); }

refused() {  # WHAT DIR SENTENCE
  local what="$1" dir="$2" sentence="$3" rc=0
  state "$dir" >"$SCRATCH/before"
  (cd "$dir" && "$KOVALIN" </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err") || rc=$?
  [ "$rc" = 4 ] || fail "$what: exit $rc, not 4: $(cat "$SCRATCH/err")"
  # The refusal names the folder it refused.
  printf 'kovalin: %s: %s, so ordering cannot change it and nothing was touched; order on disk matters on a FAT or exFAT volume (--force runs anyway)\n' \
    "$(cd "$dir" && pwd -P)" "$sentence" | cmp - "$SCRATCH/err" || fail "$what: stderr is $(cat -A "$SCRATCH/err")"
  [ ! -s "$SCRATCH/out" ] || fail "$what: stdout is $(cat -A "$SCRATCH/out")"
  state "$dir" >"$SCRATCH/after"
  diff "$SCRATCH/before" "$SCRATCH/after" >&2 || fail "$what: an entry was touched"
  echo "ok: $what refused"
}

forced() {  # WHAT DIR N LAST_STDERR_LINE
  local what="$1" dir="$2" n="$3" rc=0
  (cd "$dir" && "$KOVALIN" --force </dev/null >/dev/null 2>"$SCRATCH/err") || rc=$?
  [ "$rc" = 3 ] || fail "$what --force: exit $rc, not 3: $(cat "$SCRATCH/err")"
  [ "$(tail -n 1 "$SCRATCH/err")" = "$4" ] || fail "$what --force: stderr is $(cat -A "$SCRATCH/err")"
  rc=0; (cd "$dir" && "$KOVALIN" --force --move --order=natural </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err") || rc=$?
  [ "$rc" = 3 ] || fail "$what --force --move: exit $rc, not 3: $(cat "$SCRATCH/err")"
  [ "$(tail -n 1 "$SCRATCH/err")" = "$4" ] || fail "$what --force --move: stderr is $(cat -A "$SCRATCH/err")"
  grep -Eq "^moved $n files in 1 folder in [0-9]+\.[0-9] s; 1 folder does not list them in name order, see above" "$SCRATCH/out" ||
    fail "$what --force --move: the last line is $(tail -n 1 "$SCRATCH/out")"
  [ "$(ls "$dir" | wc -l)" = "$n" ] || fail "$what --force: $(ls "$dir" | wc -l) entries, not $n"
  ! [ -e "$dir/zk_temp" ] || fail "$what --force: zk_temp is left"
  echo "ok: $what --force runs"
}

with_tmpfs tmp
fill "$tmp/d" 5
refused tmpfs "$tmp/d" "tmpfs lists the newest entries first"
forced tmpfs "$tmp/d" 5 "kovalin: this file system lists the newest files first whatever their order, so the directory is not sorted; nothing more was changed"

with_loop_fs ext ext4 32
fill "$ext/small" 5
fill "$ext/large" 300
[ -n "$(lsattr -d "$ext/large" | cut -c1-20 | tr -d -- -e)" ] || fail "the large directory has no htree"
refused "ext4, one-block directory" "$ext/small" "this ext4 directory lists its entries by name hash"
refused "ext4, htree directory" "$ext/large" "this ext4 directory lists its entries by name hash"
forced ext4 "$ext/small" 5 "kovalin: this file system does not list the files in the order they were written back (it keeps an order of its own), so the directory is not sorted; nothing more was changed"

if command -v mkfs.xfs >/dev/null; then
  with_loop_fs xfs xfs 300
  fill "$xfs/d" 5
  refused xfs "$xfs/d" "xfs keeps its own order of entries"
fi

# Without dir_index ext4 lists in place: the run goes ahead and the order shows.
with_loop_fs linear ext4 32 -O ^dir_index
fill "$linear/d" 5
rc=0; (cd "$linear/d" && "$KOVALIN" </dev/null >/dev/null 2>"$SCRATCH/err") || rc=$?
[ "$rc" = 0 ] && [ ! -s "$SCRATCH/err" ] || fail "ext4 without dir_index: exit $rc: $(cat "$SCRATCH/err")"
[ "$(ls -U "$linear/d" | tr '\n' ' ')" = "f001 f002 f003 f004 f005 " ] ||
  fail "ext4 without dir_index: listed as $(ls -U "$linear/d" | tr '\n' ' ')"
echo "ok: ext4 without dir_index is ordered"

# A directory that cannot be written: permission (an unprivileged user), then a
# read-only mount. The report exactly as before, then the line that names the cause.
expect_unwritable() {  # WHAT REASON COMMAND...
  local what="$1" reason="$2" rc=0
  shift 2
  "$@" </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
  # The interpreter's own complaint about the list file may come before it on stderr.
  printf "kovalin: cannot write in '%s': %s\n" "$linear/d" "$reason" | cmp - <(tail -n1 "$SCRATCH/err") ||
    fail "$what: stderr is $(cat -A "$SCRATCH/err")"
  grep -qE $'^File not found in module KOVALIN  at address [0-9A-F]{4}:[0-9A-F]{4}\r$' "$SCRATCH/out" ||
    fail "$what: no failure report: $(cat -A "$SCRATCH/out")"
  [ "$rc" = 53 ] || fail "$what: exit $rc, not 53"
  echo "ok: $what: the failure report, then the cause"
}
chmod 711 "$SCRATCH" "$(dirname "$linear")"
expect_unwritable "no permission" "Permission denied" runuser -u nobody -- "$KOVALIN" "$linear/d"
mount -o remount,ro "$linear"
expect_unwritable "read-only mount" "Read-only file system" "$KOVALIN" "$linear/d"

# Made read-only under the run (as vfat does when it finds the volume damaged): the
# listing cannot be written, the report is the list file's, and the line says why.
mount -o remount,rw "$linear"
printf '#!/bin/sh\nmount -o remount,ro %q\nexec %q "$@"\n' "$linear" "$KVCOMMAND" >"$SCRATCH/ro-wrapper.sh"
chmod +x "$SCRATCH/ro-wrapper.sh"
rc=0; (cd "$linear/d" && COMSPEC="$SCRATCH/ro-wrapper.sh" "$KOVALIN" </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err") || rc=$?
[ "$rc" = 53 ] || fail "made read-only during the run: exit $rc, not 53: $(cat "$SCRATCH/err")"
grep -qE $'^File not found in module KOVALIN  at address [0-9A-F]{4}:[0-9A-F]{4}\r$' "$SCRATCH/out" ||
  fail "made read-only during the run: no failure report: $(cat -A "$SCRATCH/out")"
tail -n1 "$SCRATCH/err" |
  cmp - <(printf 'kovalin: the volume was made read-only during the run (its driver does that when it finds the file system damaged)\n') ||
  fail "made read-only during the run: stderr is $(cat -A "$SCRATCH/err")"
echo "ok: a volume made read-only during the run is named"
