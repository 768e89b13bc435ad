#!/usr/bin/env bash
# One fault sweep of the campaign on one file system, in parallel workers.
# Usage: sweep.sh FS SWEEP
#   FS     btrfs (a loop mount on the host) | fat32 (an image under the kernel's vfat
#          driver in User-Mode Linux) | exfat (an image under the kernel's exfat driver
#          there)
#   SWEEP  kill      kill at every call that changes something
#          kill-move the same with --move
#          recovery  kill an interrupted run's successor while it brings files home
#          eio       EIO at every read, write and unlink
#          enospc    ENOSPC at every read, write and unlink
# Prints the campaign rows; exits 1 when a point lost a file or failed a check.
# KOVALIN_CAMPAIGN=full tries every point; KOVALIN_CAMPAIGN_JOBS sets the workers.
# btrfs's fsync reaches the device; keep the loop image in memory when the host can
# (the guest of User-Mode Linux sees the host's / but not /dev/shm, so only the FAT
# images go there).
fs="${1:-}"
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$fs" = btrfs ]; then export TMPDIR=/dev/shm; fi
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
. "$TESTS_LIB/volumes.sh"
. "$(dirname "$0")/lib.sh"

fs="${1:?usage: sweep.sh FS SWEEP}"
sweep="${2:?usage: sweep.sh FS SWEEP}"
need_cmd strace sha256sum
[ -x "$KOVALIN" ] && [ -x "$KVCOMMAND" ] || fail "no $KOVALIN or $KVCOMMAND"

jobs="${KOVALIN_CAMPAIGN_JOBS:-3}"
[ "$CAMPAIGN_FULL" = 1 ] && jobs="${KOVALIN_CAMPAIGN_JOBS:-8}"
# Sample sizes (points per sweep) when not full. The guest is slower than the host.
case "$fs" in
  btrfs) target=120; starts=4; rtarget=20 ;;
  fat32|exfat) target=45; starts=3; rtarget=12 ;;
  *) fail "unknown file system $fs" ;;
esac
[ "$CAMPAIGN_FULL" = 1 ] && { starts=8; }
case "$fs:${2:-}" in fat32:eio | fat32:enospc | exfat:eio | exfat:enospc) target=25 ;; esac

args=()
case "$sweep" in
  kill) kind=change; action=signal=KILL; label="kill at every change" ;;
  kill-move) kind=change; action=signal=KILL; args=(--move); label="kill at every change, --move" ;;
  recovery) kind=recovery; action=signal=KILL; label="kill while an interrupted run is brought home" ;;
  eio) kind=io; action=error=EIO; label="EIO at every read, write, unlink" ;;
  enospc) kind=io; action=error=ENOSPC; label="ENOSPC at every read, write, unlink" ;;
  *) fail "unknown sweep $sweep" ;;
esac
case "$sweep" in kill|kill-move|recovery) part=1 ;; eio|enospc) part=2 ;; esac
[ "$sweep" = kill-move ] && part=8

SWEEP_BASE="$SCRATCH"
fixture="$SCRATCH/fixture"
campaign_make_fixture "$fixture"

# worker J: runs the sweep's share of number J in work folder WORK.
run_worker() {
  local j="$1" work="$2"
  local sdir="$SWEEP_BASE/s$j"
  mkdir -p "$sdir"
  if [ "$kind" = recovery ]; then
    campaign_recovery_sweep "$sdir" "$fixture" "$work" "$starts" "$rtarget" "$j" "$jobs" -- "${args[@]}"
  else
    campaign_sweep "$sdir" "$fixture" "$work" "$kind" "$action" "$target" "$j" "$jobs" -- "${args[@]}"
  fi
}

status=0
case "$fs" in
  btrfs)
    with_btrfs_loop mnt 256
    export CAMPAIGN_SORTED="$fixture/SORTED"
    for ((j = 0; j < jobs; j++)); do
      run_worker "$j" "$mnt/w$j" >"$SCRATCH/worker.$j.log" 2>&1 &
    done
    for ((j = 0; j < jobs; j++)); do wait -n || status=1; done
    where="btrfs"
    ;;
  fat32|exfat)
    if [ "$fs" = exfat ]; then
      need_uml exfat; need_cmd python3
      # Run as root on root's mount: the places come from readdir's offsets, as for the
      # desktop user (whose runs the power-cut sweep makes).
      fstype=exfat; options=""; where="exFAT, kernel exfat"
      reader="python3 $TESTS_LIB/exfat_order.py"
    else
      need_uml
      fstype=vfat; options=""; where="FAT32, kernel vfat"; reader="fat_order"
    fi
    # The guest runs a whole share of the sweep in one boot.
    guest="$SCRATCH/guest.sh"
    cat >"$guest" <<GUEST
# Process substitution needs /dev/fd, which the guest's devtmpfs lacks.
[ -e /dev/fd ] || ln -s /proc/self/fd /dev/fd
. "\$TESTS_LIB/common.sh"
. "\$TESTS_LIB/uml.sh"
. "$CAMPAIGN_DIR/lib.sh"
$(declare -f run_worker)
kind=$kind action=$action target=$target starts=$starts rtarget=$rtarget jobs=$jobs fixture=$fixture
args=(${args[*]})
CAMPAIGN_FULL=$CAMPAIGN_FULL
export CAMPAIGN_SORTED="$fixture/SORTED"
# The order is read from the unmounted volume's bytes, not through the driver.
fat_mdir_order() {
  cd / && umount "\$MNT" || return 1
  $reader /dev/ubda "\${1#\$MNT/}" | grep -v '/\$'
  local rc=\$?
  mount -t $fstype ${options:+-o $options} /dev/ubda "\$MNT"
  return \$rc
}
# Per point the guest's own readdir (the driver lists on-disk order) is enough; the
# baseline and, after the boot, the last point are read from the image.
CAMPAIGN_BASELINE_ORDER_FN=fat_mdir_order
SWEEP_BASE="$SCRATCH"
run_worker "\$1" "\$MNT/WORK"
GUEST
    if [ "$CAMPAIGN_FULL" = 1 ]; then export UML_TIMEOUT="${UML_TIMEOUT:-5400}"; else export UML_TIMEOUT="${UML_TIMEOUT:-840}"; fi
    images="$SCRATCH"
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then
      images="$(mktemp -d /dev/shm/kovalin-campaign.XXXXXX)"
      add_cleanup "rm -rf '$images'"
    fi
    for ((j = 0; j < jobs; j++)); do
      if [ "$fs" = exfat ]; then make_exfat_image "$images/fat$j.img" 40; else make_fat_image "$images/fat$j.img" 32 40; fi
      uml_run "$images/fat$j.img" "$fstype" "$options" "$guest" "$j" >"$SCRATCH/worker.$j.log" 2>&1 &
    done
    for ((j = 0; j < jobs; j++)); do wait -n || status=1; done
    # Each boot ends with its last point's clean run: read that order from the image.
    for ((j = 0; j < jobs; j++)); do
      [ -s "$SCRATCH/s$j/records" ] || continue
      $reader "$images/fat$j.img" WORK | grep -v '/$' | diff -q - "$fixture/SORTED" >/dev/null ||
        { echo "worker $j: the image's last directory is not in order (read from the image): $($reader "$images/fat$j.img" WORK | tr '\n' ' ')" >&2; status=1; }
    done
    ;;
esac

for ((j = 0; j < jobs; j++)); do
  grep -v '^CAMPAIGN' "$SCRATCH/worker.$j.log" | sed "s/^/[worker $j] /" >&2 || true
done
read -r tried kept clean < <(campaign_summary "$SCRATCH"/s*/records)
[ "$tried" -gt 0 ] || { echo "no point was tried" >&2; status=1; }
campaign_row "$part" "$label ($where)" "$tried" "$kept" "$clean"
# Which phases the points fell in, for the log.
cat "$SCRATCH"/s*/records 2>/dev/null | awk -F'\t' '{ split($2, p, "/"); n[p[1]]++ } END { for (k in n) printf "  %s: %d points\n", k, n[k] }' | sort >&2
cat "$SCRATCH"/s*/records 2>/dev/null | awk -F'\t' '{ n[$7]++ } END { for (k in n) printf "  faulty runs that ended as %s: %d\n", k, n[k] }' | sort >&2
[ "$tried" = "$clean" ] || status=1
exit "$status"
