#!/usr/bin/env bash
# labels: e2e root uml campaign
# Write-protected volume: on a read-only mount the run changes nothing and ends with a
# failure report; no prompt waits for a key when standard input is not a terminal.
# btrfs remounted read-only, and FAT32 mounted read-only under the kernel's vfat driver
# (User-Mode Linux); each with a clean directory and with a holding directory that an
# interrupted run left behind.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
. "$TESTS_LIB/volumes.sh"
. "$(dirname "$0")/lib.sh"
need_cmd strace script
[ -x "$KOVALIN" ] || fail "no kovalin in $KOVALIN_BIN_DIR"

fixture="$SCRATCH/fixture"
campaign_make_fixture "$fixture"
tried=0 kept=0 clean=0 status=0

# verdict LABEL KEPT OK: counts one case.
verdict() {
  tried=$((tried + 1))
  [ "$2" = 1 ] && kept=$((kept + 1))
  if [ "$3" = 1 ]; then clean=$((clean + 1)); else echo "FAILED: $1" >&2; status=1; fi
}

# A holding directory as an interrupted run leaves it: killed at its 20th delete.
interrupted_state() {
  local work="$1"
  campaign_restore "$fixture" "$work"
  (cd "$work" && COMSPEC="$KVCOMMAND" with_fault --own unlink,unlinkat SIGKILL 20 -- "$KOVALIN" --force </dev/null >/dev/null 2>&1 & wait $!) 2>/dev/null || true
  [ -d "$work/zk_temp" ] || fail "the interrupted run left no holding directory"
}

# --- btrfs --------------------------------------------------------------------------
with_btrfs_loop mnt 128
for start in clean interrupted; do
  work="$mnt/$start"
  if [ "$start" = clean ]; then campaign_restore "$fixture" "$work"; else interrupted_state "$work"; fi
  campaign_snapshot "$work" "$SCRATCH/before"
  ls -f "$work" >"$SCRATCH/order.before"
  mount -o remount,ro "$mnt"
  CAMPAIGN_STATE="$SCRATCH" campaign_run "$SCRATCH" "$work" "$SCRATCH/ro" --
  outcome="$(campaign_outcome "$SCRATCH/ro" "$CAMPAIGN_RC")"
  # The same with standard output on a terminal and standard input a pipe that never
  # ends: a key prompt would wait on it until the time limit.
  SHELL=/bin/bash script -qec "cd $(printf '%q' "$work") && timeout --foreground -k 5 30 $(printf '%q' "$KOVALIN") < <(sleep 40 2>/dev/null)" "$SCRATCH/pty.log" \
    </dev/null >/dev/null 2>&1 && pty_rc=0 || pty_rc=$?
  pty_rc_inner="$(grep -o 'COMMAND_EXIT_CODE="[0-9]*"' "$SCRATCH/pty.log" | grep -o '[0-9]*' || true)"
  mount -o remount,rw "$mnt"
  campaign_snapshot "$work" "$SCRATCH/after"
  ok=1 same=1
  cmp -s "$SCRATCH/before" "$SCRATCH/after" && ls -f "$work" | cmp -s - "$SCRATCH/order.before" || same=0
  [ "$same" = 1 ] || { echo "btrfs read-only ($start): the directory changed" >&2; ok=0; }
  # A clean directory ends with the failure report (the list file cannot be made). A
  # holding directory whose files cannot be brought home may instead end with exit 1,
  # each held file named.
  [ "$outcome" = report ] || { [ "$start" = interrupted ] && [ "$outcome" = held ]; } ||
    { echo "btrfs read-only ($start): ended as $outcome (exit $CAMPAIGN_RC), not with a failure report: $(head -c 300 "$SCRATCH/ro.out" "$SCRATCH/ro.err")" >&2; ok=0; }
  if grep -q 'Hit any key' "$SCRATCH/pty.log" || [ "$pty_rc" = 124 ] || grep -q 'COMMAND_EXIT_CODE="124"' "$SCRATCH/pty.log"; then
    echo "btrfs read-only ($start): with standard input a pipe the run waited for a key (exit $pty_rc $pty_rc_inner)" >&2; ok=0
  fi
  grep -q ' in module KOVALIN\|stays in the holding directory' "$SCRATCH/pty.log" || { echo "btrfs read-only ($start): no failure report on the terminal: $(head -c 300 "$SCRATCH/pty.log")" >&2; ok=0; }
  verdict "btrfs read-only, $start" "$same" "$ok"
done

# --- FAT32 under vfat, read-only ------------------------------------------------------
if uml_available; then
  need_cmd mkfs.fat mcopy mmd
  guest="$SCRATCH/guest.sh"
  cat >"$guest" <<'GUEST'
cd "$MNT/WORK" || exit 99
rc=0
timeout -k 5 60 "$KOVALIN_BIN_DIR/kovalin" </dev/null >"$OUT.out" 2>"$OUT.err" || rc=$?
echo "$rc" >"$OUT.rc"
GUEST
  for start in clean interrupted; do
    image="$SCRATCH/ro-$start.img"
    make_fat_image "$image" 32 40
    MTOOLS_SKIP_CHECK=1 mmd -i "$image" ::/WORK
    if [ "$start" = clean ]; then
      (cd "$fixture/files" && MTOOLS_SKIP_CHECK=1 mcopy -m -i "$image" $(cat "$fixture/ORDER") ::/WORK/)
    else
      interrupted_state "$SCRATCH/state"
      (cd "$SCRATCH/state" && MTOOLS_SKIP_CHECK=1 mcopy -s -m -i "$image" $(ls -f | grep -vx '\.\|\.\.') ::/WORK/)
    fi
    sum_before="$(sha256sum <"$image")"
    OUT="$SCRATCH/fat-$start" UML_PASS_ENV=OUT uml_run "$image" vfat ro "$guest" >&2 || fail "the guest did not run (read-only $start)"
    rc="$(cat "$SCRATCH/fat-$start.rc")"
    outcome="$(campaign_outcome "$SCRATCH/fat-$start" "$rc")"
    ok=1 same=1
    [ "$(sha256sum <"$image")" = "$sum_before" ] || { same=0; ok=0; echo "FAT32 read-only ($start): the image changed" >&2; }
    [ "$outcome" = report ] || { [ "$start" = interrupted ] && [ "$outcome" = held ]; } ||
      { echo "FAT32 read-only ($start): ended as $outcome (exit $rc): $(head -c 300 "$SCRATCH/fat-$start.out" "$SCRATCH/fat-$start.err")" >&2; ok=0; }
    verdict "FAT32 read-only, $start" "$same" "$ok"
  done
else
  [ -n "${CI:-}" ] && fail "needs User-Mode Linux for the FAT32 cases"
  echo "note: no User-Mode Linux here; the FAT32 cases were not run" >&2
fi

campaign_row 4 "read-only mount: nothing changed, failure report, no key wait (btrfs, FAT32 vfat; clean and interrupted)" "$tried" "$kept" "$clean"
exit "$status"
