# labels: e2e
# A FIFO is no file to the file service routines: they neither open it as one nor wait
# for a partner on it.
. "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"
need_cmd mkfifo timeout
PROBE="$KOVALIN_BIN_DIR/filesvc_probe"
cd "$SCRATCH"
mkfifo PIPE
echo data >A.TXT

run() { timeout 10 "$PROBE" "$@" 2>/dev/null || fail "$* hung or died (exit $?)"; }

out="$(run exists PIPE)"
grep -qx 'answer=0' <<<"$out" || fail "exists PIPE: $out"
out="$(run copy PIPE B.TXT)"
grep -qx 'error=0' <<<"$out" && fail "copy from a FIFO succeeded"
[ ! -e B.TXT ] || fail "copy from a FIFO created B.TXT"
out="$(run copy A.TXT PIPE)"
grep -qx 'error=0' <<<"$out" && fail "copy onto a FIFO succeeded"
out="$(run commit PIPE)"
grep -qx 'error=0' <<<"$out" && fail "commit of a FIFO succeeded"
[ -p PIPE ] || fail "the FIFO is gone"
[ "$(cat A.TXT)" = data ] || fail "A.TXT changed"
echo PASS
