# labels: e2e
# A host with no process slot for the interpreter: the start fails with EAGAIN, which
# is DOS's "insufficient memory", and command execution fails with 7 "Out of memory"
# instead of 5; nothing runs.
source "$(dirname "$0")/../lib/common.sh"
source "$TESTS_LIB/faults.sh"
need_cmd strace

PROBE="$KOVALIN_BIN_DIR/console_probe"
[ -x "$PROBE" ] || fail "console_probe is not built"

printf '#!/bin/sh\ntouch "%s/ran"\n' "$SCRATCH" >"$SCRATCH/comspec.sh"
chmod +x "$SCRATCH/comspec.sh"
export COMSPEC="$SCRATCH/comspec.sh"

for error in EAGAIN ENOMEM; do
  : >"$SCRATCH/report"
  with_fault clone,clone3,fork,vfork "$error" -- \
    "$PROBE" --report "$SCRATCH/report" run "md zk_temp >nul" </dev/null >/dev/null
  grep -qx 'run failure 7' "$SCRATCH/report" || fail "$error: $(cat "$SCRATCH/report")"
  [ ! -e "$SCRATCH/ran" ] || fail "$error: the interpreter ran"
done

# Without the fault the same command runs.
"$PROBE" --report "$SCRATCH/report" run "md zk_temp >nul" </dev/null >/dev/null
[ -e "$SCRATCH/ran" ] || fail "the interpreter did not run without the fault"

echo PASS
