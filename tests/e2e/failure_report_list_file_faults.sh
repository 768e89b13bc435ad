# labels: e2e
# Host errors at the list file, injected with strace into the very open or read of
# kovalin.map, end the run with the failure DOS BASIC gives for them: the program's own
# critical-error handler fails the call without a prompt, and the code is chosen by the
# critical-error condition. Nothing is moved.
# The run reads /proc/self/mountinfo before the list file, and the faults are placed by
# counting reads: other tests' mounts coming and going beside this one would change how
# many reads the table takes. In a mount namespace of its own the table holds still.
if [ -z "${KOVALIN_OWN_MOUNTS:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
  KOVALIN_OWN_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
source "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"
source "$TESTS_LIB/faults.sh"
need_cmd strace

dir="$SCRATCH/dir"
mkdir "$dir"
echo data >"$dir/A.TXT"
# An interpreter for the three commands of a run.
cat >"$SCRATCH/lister.sh" <<'SH'
#!/bin/sh
case "$2" in
  dir*) printf 'A.TXT\r\nkovalin.map\r\n' >kovalin.map ;;
  md*) mkdir zk_temp ;;
  deltree*) rm -rf zk_temp ;;
esac
SH
chmod +x "$SCRATCH/lister.sh"
export COMSPEC="$SCRATCH/lister.sh"

# Which call, counted per system call of the kovalin process, opens and reads the list
# file: found from a trace of a clean run (children are not traced).
rc=0
(cd "$dir" && strace -o "$SCRATCH/trace.log" -e trace=openat,openat2,read "$KOVALIN" --force >/dev/null 2>&1 </dev/null) || rc=$?
[ "$rc" -eq 0 ] || fail "the clean run exited $rc"
read -r open_call open_n < <(awk '
  /^(openat|openat2)\(/ { split($0, p, "("); n[p[1]]++; if ($0 ~ /"kovalin.map"/) { print p[1], n[p[1]]; exit } }
' "$SCRATCH/trace.log")
list_fd="$(grep -m1 '"kovalin.map"' "$SCRATCH/trace.log" | sed 's/.*= \([0-9]*\)$/\1/')"
read_n="$(awk -v fd="$list_fd" '/^read\(/ { n++; if (index($0, "read(" fd ",") == 1) { print n; exit } }' "$SCRATCH/trace.log")"
[ -n "$open_call" ] && [ -n "$open_n" ] && [ -n "$read_n" ] \
  || { cat "$SCRATCH/trace.log" >&2; fail "the list file's open and read were not found in the trace"; }

# call errno exit-code message (the report "Permission denied", number 70, exits 69: 70 is
# another run's)
cases=(
  "open EACCES 75 Path/File access error"
  "open ETXTBSY 69 Permission denied"
  "open ENOTDIR 76 Path not found"
  "open ENXIO 71 Disk not ready"
  "open EMEDIUMTYPE 72 Disk-media error"
  "open EROFS 69 Permission denied"
  "open EIO 57 Device I/O error"
  "read EIO 57 Device I/O error"
  "read ENOMEDIUM 71 Disk not ready"
)
for row in "${cases[@]}"; do
  read -r call errno code message <<<"$row"
  if [ "$call" = open ]; then sys="$open_call" when="$open_n"; else sys=read when="$read_n"; fi
  rm -f "$dir/kovalin.map"
  rc=0
  (cd "$dir" && with_fault --own "$sys" "$errno" "$when" -- "$KOVALIN" --force \
     >"$SCRATCH/out.bin" 2>"$SCRATCH/err" </dev/null) || rc=$?
  [ "$rc" -eq "$code" ] || { od -c "$SCRATCH/out.bin" >&2; cat "$SCRATCH/err" >&2; fail "$row: exit code $rc"; }
  grep -q "^${message} in module KOVALIN  at address [0-9A-F]\{4\}:[0-9A-F]\{4\}"$'\r$' "$SCRATCH/out.bin" \
    || { od -c "$SCRATCH/out.bin" >&2; fail "$row: no report"; }
  [ "$(ls "$dir")" = "$(printf 'A.TXT\nkovalin.map')" ] || fail "$row: the directory changed"
  [ ! -s "$SCRATCH/err" ] || { cat "$SCRATCH/err" >&2; fail "$row: the run went on past the list file"; }
done
echo ok
