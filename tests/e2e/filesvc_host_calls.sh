# labels: e2e
# The calls the file service routines make: the copy loop's DOS reads (2048 bytes at a
# time, a short read ends it) as the DOS layer counts them, the few host reads and
# writes its handle buffers turn them into, and no call at all for an empty name.
. "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"
need_cmd strace
# A sanitized build: LeakSanitizer cannot run under ptrace.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
PROBE="$KOVALIN_BIN_DIR/filesvc_probe"
cd "$SCRATCH"

# The system calls between the probe's "begin" and "end" markers: the routine's own.
window() { awk '/probe: begin/ {on=1; next} /probe: end/ {on=0} on' "$1"; }

# size:DOS reads:host reads:host writes. 2048 bytes take a full DOS read and an empty
# one, 2049 a full one and a short one. The host reads 128 KiB at a time and needs an
# empty read to see the end; the writes go out 128 KiB at a time.
for row in 0:1:1:0 1:1:2:1 2047:1:2:1 2048:2:2:1 2049:2:2:1 4096:3:2:1 6000:3:2:1 \
           131072:65:2:1 300000:147:4:3; do
  IFS=: read -r size dos_reads host_reads host_writes <<<"$row"
  head -c "$size" /dev/urandom >SRC.DAT
  rm -f DST.DAT
  strace -o trace.log -e trace=openat,openat2,open,read,pread64,readv,preadv,preadv2,write,pwrite64,writev "$PROBE" copy SRC.DAT DST.DAT >out.txt 2>/dev/null
  grep -qx 'error=0' out.txt || fail "copy of $size bytes: $(cat out.txt)"
  cmp -s SRC.DAT DST.DAT || fail "copy of $size bytes differs from its source"
  # The source is the first handle (5): the only one read.
  reads="$(grep -c '^dos=3F handle=5 ' out.txt || true)"
  [ "$reads" -eq "$dos_reads" ] || fail "copy of $size bytes made $reads DOS reads, not $dos_reads: $(grep '^dos=3F' out.txt | head)"
  others="$(grep '^dos=3F' out.txt | grep -vc ' handle=5 asked=2048 ' || true)"
  [ "$others" -eq 0 ] || fail "a DOS read of $size bytes did not ask for 2048 bytes of handle 5: $(grep '^dos=3F' out.txt | head)"
  window trace.log >calls.log
  src="$(grep -E '^open(at2?)?\(.*"SRC\.DAT"' calls.log | sed -nE 's/.*= ([0-9]+)$/\1/p' | head -n1)"
  dst="$(grep -E '^open(at2?)?\(.*"DST\.DAT"' calls.log | sed -nE 's/.*= ([0-9]+)$/\1/p' | head -n1)"
  [ -n "$src" ] && [ -n "$dst" ] || fail "no open of SRC.DAT or DST.DAT in the trace: $(cat calls.log)"
  got="$(grep -cE "^(p?readv?|pread64|preadv2)\($src," calls.log || true)"
  [ "$got" -eq "$host_reads" ] || fail "copy of $size bytes made $got host reads of the source, not $host_reads: $(grep -E '^p?read' calls.log)"
  got="$(grep -cE "^(p?writev?|pwrite64)\($dst," calls.log || true)"
  [ "$got" -eq "$host_writes" ] || fail "copy of $size bytes made $got host writes, not $host_writes: $(grep -E '^p?write' calls.log)"
done

# An empty name is answered before any host call.
echo keep >A.TXT
for args in 'copy||B.TXT' 'copy|A.TXT|' 'delete|' 'exists|' 'commit|' 'rename||B.TXT' 'rename|A.TXT|'; do
  IFS='|' read -r cmd first second <<<"$args"
  if [ "$cmd" = copy ] || [ "$cmd" = rename ]; then set -- "$cmd" "$first" "$second"; else set -- "$cmd" "$first"; fi
  strace -o trace.log "$PROBE" "$@" >out.txt 2>/dev/null
  if [ "$cmd" = exists ]; then want='answer=0'; else want='error=2'; fi
  grep -qx "$want" out.txt || fail "$args: $(cat out.txt)"
  grep -qx 'vector=restored' out.txt || fail "$args: vector not restored"
  grep -q 'probe: end' trace.log || fail "$args: no end marker in the trace"
  calls="$(window trace.log)"
  [ -z "$calls" ] || fail "$args: host calls for an empty name: $calls"
done
[ "$(cat A.TXT)" = keep ] || fail "A.TXT changed"
[ ! -e B.TXT ] || fail "B.TXT was created"
echo PASS
