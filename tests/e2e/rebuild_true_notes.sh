# The notes say what really happened, byte for byte (btrfs):
# - zk_temp replaced by a link right after MD made it: said so, not "could not be
#   created";
# - zk_temp replaced by a link during the first pass (the program stopped by strace
#   just before it first looks into zk_temp): each file keeps its place because
#   zk_temp is no longer a directory, not because "two names meet there";
# - memory running out while zk_temp is looked for (ENOMEM injected into the first
#   directory read): said so, not "zk_temp exists and is not a directory".
# Nothing is lost and nothing outside is touched.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
need_cmd strace pgrep awk
with_btrfs_loop mnt

fill() { mkdir -p "$1"; echo b >"$1/B"; echo a >"$1/A"; }

# zk_temp turns into a link to a folder outside once MD has made it.
fill "$mnt/w"
mkdir "$mnt/outside"
printf '#!/bin/sh\n%q "$@"\ncase "$2" in md*) rmdir zk_temp && ln -s ../outside zk_temp ;; esac\n' \
  "$KVCOMMAND" >"$SCRATCH/link-wrapper.sh"
chmod +x "$SCRATCH/link-wrapper.sh"
rc=0; (cd "$mnt/w" && COMSPEC="$SCRATCH/link-wrapper.sh" "$KOVALIN" </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err") || rc=$?
[ "$rc" = 75 ] || fail "zk_temp replaced: exit $rc: $(cat "$SCRATCH/err")"
printf 'kovalin: zk_temp was replaced as soon as it was made and is not a directory; nothing was moved\n' |
  cmp - "$SCRATCH/err" || fail "zk_temp replaced: stderr is $(cat -A "$SCRATCH/err")"
grep -q 'Path/File access error in module KOVALIN' "$SCRATCH/out" || fail "zk_temp replaced: no failure report"
[ "$(cat "$mnt/w/A" "$mnt/w/B" | tr '\n' ' ')" = "a b " ] || fail "zk_temp replaced: a file changed"
[ -z "$(ls -A "$mnt/outside")" ] || fail "zk_temp replaced: something went outside: $(ls -A "$mnt/outside")"
echo "ok: zk_temp replaced by a link is named as such"

# The call just before the first pass first opens zk_temp, from a traced dry run on a
# twin directory: its name and ordinal.
fill "$mnt/dry"
(cd "$mnt/dry" && strace -qq -o "$SCRATCH/dry.log" "$KOVALIN" </dev/null >/dev/null 2>&1)
read -r sys nth < <(awk '
  /^[a-z_0-9]+\(/ {
    sys = substr($0, 1, index($0, "(") - 1); n[sys]++
    if (sys == "write" && index($0, "Sorting files:")) p1 = 1
    if (p1 && sys ~ /^openat2?$/ && index($0, "\"zk_temp\"")) { print prev_sys, prev_n; exit }
    prev_sys = sys; prev_n = n[sys]
  }' "$SCRATCH/dry.log")
[ -n "${nth:-}" ] || fail "no open of zk_temp in the first pass of the dry run"
fill "$mnt/p"
mkdir -p "$mnt/outside2"
(cd "$mnt/p" && exec strace -qq -o /dev/null -e trace="$sys" -e inject="$sys:signal=STOP:when=$nth" \
  "$KOVALIN" </dev/null >/dev/null 2>"$SCRATCH/err") &
spid=$!
# Stopped for good, not passing a traced call: the same state three looks in a row.
kpid="" stable=0
for ((i = 0; i < 300 && stable < 3; i++)); do
  sleep 0.1
  kpid="$(pgrep -P "$spid" | head -1 || true)"
  state="$( [ -n "$kpid" ] && awk '/^State:/ { print $2 }' "/proc/$kpid/status" 2>/dev/null || true)"
  if [ "$state" = t ] || [ "$state" = T ]; then stable=$((stable + 1)); else stable=0; fi
done
[ "$stable" -ge 3 ] || fail "the run never stopped before zk_temp"
mv "$mnt/p/zk_temp" "$mnt/p-held" && ln -s ../outside2 "$mnt/p/zk_temp"
kill -CONT "$kpid"
rc=0; wait "$spid" || rc=$?
[ "$rc" = 1 ] || fail "zk_temp replaced in the pass: exit $rc: $(cat "$SCRATCH/err")"
printf 'kovalin: %s keeps its place: zk_temp was replaced during the run and is no longer a directory\n' A B |
  cmp - <(head -n2 "$SCRATCH/err") || fail "zk_temp replaced in the pass: stderr is $(cat -A "$SCRATCH/err")"
[ "$(cat "$mnt/p/A" "$mnt/p/B" | tr '\n' ' ')" = "a b " ] || fail "zk_temp replaced in the pass: a file changed"
[ -z "$(ls -A "$mnt/outside2")" ] || fail "zk_temp replaced in the pass: something went outside"
echo "ok: zk_temp replaced by a link during the pass is named as such"

fill "$mnt/m"
rc=0
(cd "$mnt/m" && strace -f -qq -o /dev/null -e trace=getdents64 -e inject=getdents64:error=ENOMEM:when=1 \
  "$KOVALIN" </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err") || rc=$?
[ "$rc" = 75 ] || fail "memory: exit $rc, not 75: $(cat "$SCRATCH/err")"
printf 'kovalin: memory ran out while zk_temp was looked for; nothing was moved\n' | cmp - "$SCRATCH/err" ||
  fail "memory: stderr is $(cat -A "$SCRATCH/err")"
grep -q 'Path/File access error in module KOVALIN' "$SCRATCH/out" || fail "memory: no failure report"
[ "$(ls "$mnt/m" | tr '\n' ' ')" = "A B " ] || fail "memory: the directory changed: $(ls "$mnt/m")"
echo "ok: memory running out is named as such"
