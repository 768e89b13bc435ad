# labels: e2e
# Host I/O errors injected with strace into the file service routines' own calls: each
# is caught by the routine's critical-error trap and comes back as a code from 19 to 31
# (or, for a full disk, as 39), with no prompt, the program's own handler never entered,
# the vector restored and the program going on. The copy's handles are buffered: a
# failed host write is reported by the DOS write that sent it out, or, for the last
# one (sent out as the date is set), by the close.
. "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"
. "$TESTS_LIB/faults.sh"
need_cmd strace
# A sanitized build: LeakSanitizer cannot run under ptrace.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
PROBE="$KOVALIN_BIN_DIR/filesvc_probe"
cd "$SCRATCH"

# Host reads of 128 KiB, 128 KiB, the rest and an empty one; writes of 128 KiB (from
# DOS writes 64 and 128) and the rest.
head -c 300000 /dev/urandom >SRC.DAT
cp SRC.DAT ORIGINAL.DAT

# ordinal LOG SYSCALL PATTERN K: of all SYSCALL lines in LOG, the position of the K-th
# one that matches PATTERN (strace's `when=` counts the same way).
ordinal() {
  awk -v sys="$2(" -v pat="$3" -v k="$4" '
    index($0, sys) == 1 { n++; if ($0 ~ pat && ++hit == k) { print n; exit } }' "$1"
}
# fd_of LOG NAME: the descriptor the routine's open of NAME returned.
fd_of() { grep -E "^open(at2?)?\(.*\"$2\"" "$1" | tail -n1 | sed -nE 's/.*= ([0-9]+)$/\1/p'; }

reset() { rm -f DST.DAT COPY.DAT; cp ORIGINAL.DAT SRC.DAT; }

# A reference run of each routine gives the descriptors and call positions.
reset
strace -o copy.log "$PROBE" copy SRC.DAT DST.DAT >/dev/null 2>&1
src="$(fd_of copy.log SRC.DAT)"; dst="$(fd_of copy.log DST.DAT)"
[ -n "$src" ] && [ -n "$dst" ] || fail "no opens in the reference trace"

# expect_code LABEL MIN MAX OUTPUT
expect_code() {
  local code
  code="$(sed -nE 's/^(error|answer)=(-?[0-9]+)$/\2/p' <<<"$4")"
  [ -n "$code" ] || fail "$1: no result: $4"
  [ "$code" -ge "$2" ] && [ "$code" -le "$3" ] || fail "$1: code $code, not $2 to $3"
  grep -qx 'vector=restored' <<<"$4" || fail "$1: vector not restored"
  grep -qx 'program_handler_calls=0' <<<"$4" || fail "$1: the program's handler was entered"
  echo "$1: $code"
}
# inject SYSCALL ERRNO WHEN ARGS...: runs the probe with that call failing once.
inject() {
  local sys="$1" err="$2" when="$3"
  shift 3
  [ -n "$when" ] || fail "no position for $sys"
  with_fault "$sys" "$err" "$when" -- \
    "$PROBE" "$@" </dev/null 2>/dev/null
}

while read -r label sys err pattern k min max; do
  reset
  out="$(inject "$sys" "$err" "$(ordinal copy.log "$sys" "$pattern" "$k")" copy SRC.DAT DST.DAT)"
  expect_code "copy: $label" "$min" "$max" "$out"
  cmp -s SRC.DAT ORIGINAL.DAT || fail "copy: $label: the source changed"
done <<EOF_CASES
first-read read EIO ^read\\($src, 1 30 30
middle-read read EIO ^read\\($src, 2 30 30
end-read read EIO ^read\\($src, 4 30 30
first-write write EIO ^write\\($dst, 1 29 29
last-write write EIO ^write\\($dst, 3 29 29
disk-full write ENOSPC ^write\\($dst, 2 39 39
disk-full-at-the-end write ENOSPC ^write\\($dst, 3 39 39
date-set utimensat EIO ^utimensat\\($dst, 1 19 31
destination-close close EIO ^close\\($dst\\) 1 19 31
source-close close EIO ^close\\($src\\) 1 19 31
create openat2 EIO DST\\.DAT 1 19 31
EOF_CASES

# The other routines, each with its one decisive call failing.
cp ORIGINAL.DAT COPY.DAT
strace -o delete.log "$PROBE" delete COPY.DAT >/dev/null 2>&1
cp ORIGINAL.DAT COPY.DAT
out="$(inject unlinkat EIO "$(ordinal delete.log unlinkat COPY 1)" delete COPY.DAT)"
expect_code "delete" 19 31 "$out"
cmp -s COPY.DAT ORIGINAL.DAT || fail "delete: the file is not intact"

strace -o exists.log "$PROBE" exists COPY.DAT >/dev/null 2>&1
out="$(inject openat2 EIO "$(ordinal exists.log openat2 'COPY\.DAT' 1)" exists COPY.DAT)"
expect_code "exists" 0 0 "$out"

strace -o commit.log "$PROBE" commit COPY.DAT >/dev/null 2>&1
out="$(inject fsync EIO "$(ordinal commit.log fsync . 1)" commit COPY.DAT)"
expect_code "commit" 29 29 "$out"

strace -o rename.log "$PROBE" rename COPY.DAT MOVED.DAT >/dev/null 2>&1
mv MOVED.DAT COPY.DAT
out="$(inject renameat2 EIO "$(ordinal rename.log renameat2 COPY 1)" rename COPY.DAT MOVED.DAT)"
expect_code "rename" 19 31 "$out"
[ -f COPY.DAT ] && [ ! -e MOVED.DAT ] || fail "rename: the names changed"
echo PASS
