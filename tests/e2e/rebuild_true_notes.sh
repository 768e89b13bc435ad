# labels: e2e root
# The notes say what really happened, byte for byte (btrfs):
# - zk_temp replaced by a link right after MD made it: said so, not "could not be
#   created";
# - memory running out while zk_temp is looked for (ENOMEM injected into every
#   directory read): said so, not "zk_temp exists and is not a directory".
# Nothing is lost and nothing outside is touched.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
. "$TESTS_LIB/faults.sh"
need_cmd strace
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

fill "$mnt/m"
rc=0
(cd "$mnt/m" && with_fault --quiet getdents64 ENOMEM -- \
  "$KOVALIN" </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err") || rc=$?
[ "$rc" = 75 ] || fail "memory: exit $rc, not 75: $(cat "$SCRATCH/err")"
printf 'kovalin: memory ran out while zk_temp was looked for; nothing was moved\n' | cmp - "$SCRATCH/err" ||
  fail "memory: stderr is $(cat -A "$SCRATCH/err")"
grep -q 'Path/File access error in module KOVALIN' "$SCRATCH/out" || fail "memory: no failure report"
[ "$(ls "$mnt/m" | tr '\n' ' ')" = "A B " ] || fail "memory: the directory changed: $(ls "$mnt/m")"
echo "ok: memory running out is named as such"
