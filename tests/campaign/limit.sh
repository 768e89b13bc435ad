#!/usr/bin/env bash
# labels: e2e root campaign
# More than 1000 files: the table holds 1000 entries, so 1001 files end the run with the
# failure report "Subscript out of range" before a single file moves. The list file is
# listed with the files, so 999 files (1000 entries) is the most that is ordered.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
. "$(dirname "$0")/lib.sh"
[ -x "$KOVALIN" ] || fail "no kovalin in $KOVALIN_BIN_DIR"
with_btrfs_loop mnt 256

tried=0 kept=0 clean=0 status=0
# make_files DIR COUNT: COUNT small files created in reverse name order.
make_files() {
  mkdir -p "$1"
  local i
  for ((i = $2; i >= 1; i--)); do printf 'file %d\n' "$i" >"$1/$(printf 'F%04d.TXT' "$i")"; done
  touch -d @1500000000 "$1"/*
}

for count in 1001 999; do
  work="$mnt/d$count"
  make_files "$work" "$count"
  campaign_manifest "$work" >"$SCRATCH/manifest.$count"
  ls -f "$work" | grep -vx '\.\|\.\.' >"$SCRATCH/before.$count"
  CAMPAIGN_STATE="$SCRATCH" campaign_run "$SCRATCH" "$work" "$SCRATCH/run.$count" --
  rc="$CAMPAIGN_RC"
  tried=$((tried + 1))
  ok=1
  campaign_snapshot "$work" "$SCRATCH/snap"
  campaign_check_kept "$SCRATCH/manifest.$count" "$SCRATCH/snap" >&2 && kept=$((kept + 1)) || ok=0
  if [ "$count" -gt 1000 ]; then
    grep -q 'Subscript out of range in module KOVALIN' "$SCRATCH/run.$count.out" ||
      { echo "1001 files: no failure report \"Subscript out of range\" (exit $rc): $(head -c 300 "$SCRATCH/run.$count.out")" >&2; ok=0; }
    [ ! -e "$work/zk_temp" ] || { echo "1001 files: a holding directory was made" >&2; ok=0; }
    # Nothing moved: the same files in the same places (the list file may stay, as
    # after any failure report).
    ls -f "$work" | grep -vx '\.\|\.\.\|kovalin\.map' | diff - "$SCRATCH/before.$count" >/dev/null ||
      { echo "1001 files: the directory's order changed" >&2; ok=0; }
  else
    [ "$rc" -eq 0 ] || { echo "999 files: exit $rc: $(head -c 300 "$SCRATCH/run.$count.out" "$SCRATCH/run.$count.err")" >&2; ok=0; }
    LC_ALL=C sort "$SCRATCH/before.$count" >"$SCRATCH/sorted.$count"
    campaign_check_done "$SCRATCH/manifest.$count" "$SCRATCH/snap" <(ls -f "$work" | grep -vx '\.\|\.\.') \
      "$SCRATCH/sorted.$count" >&2 || ok=0
  fi
  [ "$ok" = 1 ] && clean=$((clean + 1)) || status=1
done
campaign_row 7 "1001 files: failure report, nothing moved; 999 files: ordered (btrfs)" "$tried" "$kept" "$clean"
exit "$status"
