# The host calls the file service routines make, watched with strace on filesvc_probe:
# the copy loop's reads (2048 bytes at a time, a short read ends it) and no call at all
# for an empty name.
. "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"
need_cmd strace
# A sanitized build: LeakSanitizer cannot run under ptrace.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
PROBE="$KOVALIN_BIN_DIR/filesvc_probe"
cd "$SCRATCH"

# The system calls between the probe's "begin" and "end" markers: the routine's own.
window() { awk '/probe: begin/ {on=1; next} /probe: end/ {on=0} on' "$1"; }

# Reads of the source per size: 2048 bytes take a full read and an empty one; 2049 take
# a full read and a short one.
for row in 0:1 1:1 2047:1 2048:2 2049:2 4096:3 6000:3; do
  size="${row%%:*}" expected="${row##*:}"
  head -c "$size" /dev/urandom >SRC.DAT
  rm -f DST.DAT
  strace -o trace.log -e trace=openat,openat2,open,read,pread64,readv,preadv,preadv2,write "$PROBE" copy SRC.DAT DST.DAT >out.txt 2>/dev/null
  grep -qx 'error=0' out.txt || fail "copy of $size bytes: $(cat out.txt)"
  cmp -s SRC.DAT DST.DAT || fail "copy of $size bytes differs from its source"
  window trace.log >calls.log
  fd="$(grep -E '^open(at2?)?\(.*"SRC\.DAT"' calls.log | sed -nE 's/.*= ([0-9]+)$/\1/p' | head -n1)"
  [ -n "$fd" ] || fail "no open of SRC.DAT in the trace: $(cat calls.log)"
  reads="$(grep -cE "^(p?readv?|pread64|preadv2)\($fd," calls.log || true)"
  [ "$reads" -eq "$expected" ] || fail "copy of $size bytes made $reads reads of the source, not $expected: $(grep -E "^(p?read)" calls.log)"
  sizes="$(grep -E "^read\($fd," calls.log | grep -vcE ', 2048\) +=' || true)"
  [ "$sizes" -eq 0 ] || fail "a read of $size bytes did not ask for 2048 bytes: $(grep -E "^read\($fd," calls.log)"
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
