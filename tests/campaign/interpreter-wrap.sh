#!/bin/bash
# COMSPEC for the campaign: runs the bundled interpreter ($KVCOMMAND) for each command
# the program starts, and can trace it, fault it, or change the directory after it.
#   CAMPAIGN_STATE       folder for the counter and the logs (required)
#   CAMPAIGN_CHILD_MODE  pass (default) | count (trace the child's calls into
#                        child.K.log) | inject (fault the CAMPAIGN_CHILD-th child's
#                        CAMPAIGN_CHILD_WHEN-th call of CAMPAIGN_CHILD_SYS with
#                        CAMPAIGN_CHILD_FAULT, as with_fault spells a fault)
#   CAMPAIGN_HOOK        a script run (with bash, in the current directory) right after
#                        the first command whose word is CAMPAIGN_HOOK_WORD (dir, md,
#                        deltree) has finished
k=$(( $(cat "$CAMPAIGN_STATE/children" 2>/dev/null || echo 0) + 1 ))
echo "$k" >"$CAMPAIGN_STATE/children"
printf '%s\n' "$*" >"$CAMPAIGN_STATE/child.$k.cmd"
word="$(printf '%s' "${2:-}" | awk '{ print tolower($1) }')"
if [ -n "${CAMPAIGN_HOOK:-}" ] && [ "$word" = "${CAMPAIGN_HOOK_WORD:-}" ] && [ ! -e "$CAMPAIGN_STATE/hook.done" ]; then
  "$KVCOMMAND" "$@"
  status=$?
  : >"$CAMPAIGN_STATE/hook.done"
  bash "$CAMPAIGN_HOOK" >>"$CAMPAIGN_STATE/hook.log" 2>&1
  exit $status
fi
case "${CAMPAIGN_CHILD_MODE:-pass}" in
  count)
    exec strace -ttt -o "$CAMPAIGN_STATE/child.$k.log" -e trace="$CAMPAIGN_SET" "$KVCOMMAND" "$@" ;;
  inject)
    if [ "$k" = "$CAMPAIGN_CHILD" ]; then
      . "$(dirname "${BASH_SOURCE[0]}")/../lib/faults.sh"
      with_fault --own --exec "$CAMPAIGN_CHILD_SYS" "$CAMPAIGN_CHILD_FAULT" "$CAMPAIGN_CHILD_WHEN" -- "$KVCOMMAND" "$@"
    fi ;;
esac
exec "$KVCOMMAND" "$@"
