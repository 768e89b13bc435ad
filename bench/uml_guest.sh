# Runs inside User-Mode Linux (see tests/lib/uml.sh: uml_run), on the FAT image
# mounted at $MNT by the kernel's vfat driver: one run of every method on one
# workload, timed inside the guest so that boot time is not counted.
# Args: BENCH_DIR WORKLOAD DIVISOR SEED RUN METHODS... ; env: BENCH_TOOL, FLOOR,
# KOVALIN, BENCH_SCRATCH, BENCH_LOG (passed by uml_run).
set -euo pipefail
bench_dir="$1" workload="$2" divisor="$3" seed="$4" run="$5"
shift 5
. "$bench_dir/lib.sh"
cd /  # nothing of the guest's holds the volume (--unmount unmounts it)
unset COMSPEC
place_cold() { sync; echo 3 >/proc/sys/vm/drop_caches; }
place_sectors() { awk '{print $7}' /sys/block/ubda/stat; }
place_flushes() { awk '{print ($16 == "" ? "-" : $16)}' /sys/block/ubda/stat; }
# On the slow stick, the bytes its device took (its counts file, read through hostfs).
if [ -n "${STICK_COUNTS:-}" ]; then
  # The host rewrites the file under hostfs: its cached pages go first.
  place_sectors() { echo 1 >/proc/sys/vm/drop_caches; awk '{print int($4 / 512)}' "$STICK_COUNTS"; }
fi
for method in "$@"; do
  bench_one vfat "$workload" "$divisor" "$seed" "$method" "$run" "$MNT/w" "$BENCH_LOG"
done
