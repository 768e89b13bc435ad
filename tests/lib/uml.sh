# Run commands against the kernel's own file system drivers (vfat, msdos, exfat, btrfs,
# ext4) through User-Mode Linux, and make and read FAT images with mkfs.fat and mtools.
# Source after tests/lib/common.sh.
#
# The kernel: scripts/build-uml-kernel builds, once per machine, a UML kernel from Debian's
# linux-source-6.1 with vfat, msdos, exfat, btrfs, ext4, hostfs, loop, ubd, sysrq and the
# code pages 437, iso8859-1 and utf8 built in (no modules), cached outside the clone under
# ${KOVALIN_UML_CACHE:-${XDG_CACHE_HOME:-~/.cache}/kovalin/uml}/<source version>/linux.
# scripts/test builds it before the tests run; a test that finds it missing builds it
# here (flock: parallel tests wait for one build). Without linux-source-6.1, Debian's
# packaged linux.uml with its vfat and msdos modules still serves the FAT tests.
# UML_KERNEL overrides the choice (a kernel with everything built in).
#
# uml_available [FSTYPE]
#     True (0) when a UML kernel that has FSTYPE (default vfat) is here: vfat, msdos,
#     exfat, btrfs or ext4. Use `uml_available exfat || skip ...` (or `need_uml exfat`).
#
# need_uml [FSTYPE]
#     Skips the test (see skip in common.sh) unless uml_available FSTYPE; for vfat and
#     msdos also unless mkfs.fat and mdir exist, for exfat unless mkfs.exfat and
#     fsck.exfat exist, for btrfs unless mkfs.btrfs exists.
#
# uml_run IMAGE FSTYPE MOUNT_OPTIONS SCRIPT [ARGS...]
#     Boots User-Mode Linux with the host's / as its root (hostfs, so every host path is
#     the same inside), attaches IMAGE as /dev/ubda, mounts it with FSTYPE (vfat, msdos,
#     exfat, btrfs or ext4) and MOUNT_OPTIONS ("" for none) and runs `bash SCRIPT ARGS...`
#     inside, as root, with its working directory and $MNT set to the mount point.
#     Afterwards it unmounts, syncs and halts the guest, writes the script's stdout and
#     stderr to the caller's stdout and stderr, and returns the script's exit code.
#     The desktop's mount of a card is `uml_run IMG exfat "uid=1000,gid=1000" SCRIPT`:
#     inside, run the program as that user with `setpriv --reuid=1000 --regid=1000
#     --clear-groups CMD...` (no passwd entry is needed). For btrfs make the image on the
#     host (truncate -s 128M IMG; mkfs.btrfs -q IMG) and pass "" or btrfs options.
#     Passed into the guest: KOVALIN_BIN_DIR, KOVALIN_LIBEXEC_DIR, KOVALIN_SOURCE_DIR,
#     TESTS_LIB, and every variable named in UML_PASS_ENV (blank separated; plain
#     variables, exported).
#     PATH is the host's. The guest has no network and 512 MB of memory.
#     Harness failures return 125 with a message on stderr (and the tail of the guest's
#     console log): the kernel did not boot or start the script, the mount failed
#     (the script is not run), the unmount failed (the image may be inconsistent),
#     or the run exceeded UML_TIMEOUT seconds (default 180).
#     Each call uses a fresh folder under $SCRATCH, so tests may run in parallel.
#     Under set -e, call it as `rc=0; uml_run ... || rc=$?`.
#     Do not use the image from the host (mtools, losetup) while uml_run runs on it.
#
# uml_run_cut IMAGE FSTYPE MOUNT_OPTIONS SCRIPT [ARGS...]
#     As uml_run, but when the script ends the guest's power is cut at once
#     (`echo o > /proc/sysrq-trigger`): nothing is unmounted or synced, so the image then
#     holds exactly what a medium pulled at that instant holds. What the script started
#     in the background is still running at the cut: to cut the power in the middle of a
#     run, start it with & and end the script when the cut should come. The script's
#     stdout, stderr and exit code still reach the host (those files alone are synced,
#     never the image). Harness failures return 125 as for uml_run (no boot, no mount,
#     time limit); an unmount failure cannot happen.
#
# make_fat_image PATH FATBITS SIZE_MB [MKFS_OPTIONS...]
#     Creates (overwrites) PATH as an empty FAT12, FAT16 or FAT32 image (FATBITS 12, 16
#     or 32) of SIZE_MB megabytes with mkfs.fat. FAT32 needs at least 33 MB with the
#     default cluster size; FAT12 at most about 32 MB. Extra options go to mkfs.fat
#     (e.g. -s 1 for one sector per cluster, -r 16 for a small FAT12/16 root directory).
#
# make_exfat_image PATH SIZE_MB [MKFS_OPTIONS...]
#     Creates (overwrites) PATH as an empty exFAT image of SIZE_MB megabytes with
#     mkfs.exfat (e.g. -c 4096 for 4 KiB clusters).
#
# fat_order IMAGE [DIR]
#     Prints the entries of DIR (default: the root) of the unmounted IMAGE in on-disk order,
#     read with `mdir -b` (mtools): one name per line, long names where present, no
#     path; a directory's name ends in "/" ("." and ".." are not listed). Files only:
#     `fat_order IMG | grep -v '/$'`.
#
# fat_put IMAGE DIR FILE...
#     Copies host FILEs into DIR ("" for the root) of the unmounted IMAGE with mcopy,
#     in the order given (which is the on-disk order on an empty directory).

UML_BUILD_KERNEL="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/build-uml-kernel"

# The module folder of Debian's packaged UML kernel (one per packaged kernel version).
uml_modules_dir() {
  local d
  for d in /usr/lib/uml/modules/*/kernel/fs; do
    if [ -f "$d/fat/vfat.ko" ] && [ -f "$d/fat/msdos.ko" ] && [ -f "$d/fat/fat.ko" ] &&
       [ -f "$d/nls/nls_cp437.ko" ] && [ -f "$d/nls/nls_iso8859-1.ko" ] && [ -f "$d/nls/nls_utf8.ko" ]; then
      echo "$d"
      return 0
    fi
  done
  return 1
}

# Picks the kernel once per test: UML_KERNEL as given (everything built in), else the
# cached kernel (built here when missing), else the packaged one with FAT modules.
# Sets UML_KERNEL, UML_MODULES ("" when nothing needs loading) and UML_FSTYPES.
uml_pick_kernel() {
  [ -n "${UML_FSTYPES+set}" ] && return 0
  UML_MODULES=""
  UML_FSTYPES="vfat msdos exfat btrfs ext4"
  if [ -n "${UML_KERNEL:-}" ]; then
    return 0
  fi
  if [ -x "$UML_BUILD_KERNEL" ] && UML_KERNEL="$("$UML_BUILD_KERNEL")"; then
    return 0
  fi
  UML_KERNEL="$(command -v linux.uml 2>/dev/null || true)"
  if [ -n "$UML_KERNEL" ] && UML_MODULES="$(uml_modules_dir)"; then
    UML_FSTYPES="vfat msdos"
  else
    UML_KERNEL=""; UML_MODULES=""; UML_FSTYPES=""
  fi
}

uml_available() {
  local fstype="${1:-vfat}"
  uml_pick_kernel
  [ -n "$UML_KERNEL" ] && [ -x "$UML_KERNEL" ] || return 1
  case " $UML_FSTYPES " in *" $fstype "*) return 0 ;; esac
  return 1
}

need_uml() {
  local fstype="${1:-vfat}"
  uml_available "$fstype" ||
    skip "needs a User-Mode Linux kernel with $fstype (scripts/install-deps, then scripts/build-uml-kernel)"
  case "$fstype" in
    vfat|msdos) need_cmd mkfs.fat mdir mcopy ;;
    exfat) need_cmd mkfs.exfat fsck.exfat ;;
    btrfs) need_cmd mkfs.btrfs ;;
    ext4) need_cmd mkfs.ext4 ;;
  esac
}

uml_run() { UML_END=halt uml_boot "$@"; }

uml_run_cut() { UML_END=cut uml_boot "$@"; }

# The one boot behind uml_run and uml_run_cut; UML_END says how the guest ends.
uml_boot() {
  if [ $# -lt 4 ]; then
    echo "uml_run: usage: uml_run IMAGE FSTYPE MOUNT_OPTIONS SCRIPT [ARGS...]" >&2
    return 125
  fi
  local image fstype options script
  image="$(realpath "$1")"; fstype="$2"; options="$3"; script="$(realpath "$4")"
  shift 4
  uml_available "$fstype" || { echo "uml_run: no User-Mode Linux kernel with $fstype here" >&2; return 125; }
  [ -f "$image" ] || { echo "uml_run: no image $image" >&2; return 125; }
  [ -f "$script" ] || { echo "uml_run: no script $script" >&2; return 125; }
  case "$image" in *,*) echo "uml_run: the image path may not contain a comma (ubd syntax): $image" >&2; return 125 ;; esac
  case "$fstype" in vfat|msdos|exfat|btrfs|ext4) ;; *) echo "uml_run: FSTYPE must be vfat, msdos, exfat, btrfs or ext4, not $fstype" >&2; return 125 ;; esac

  local run modules="$UML_MODULES"
  run="$(mktemp -d "$SCRATCH/uml.XXXXXX")"
  mkdir -p "$run/mnt" "$run/umldir"

  # Everything the guest needs, as shell text it sources: no quoting passes through
  # the kernel command line.
  {
    printf 'PATH=%q\nexport PATH\n' "$PATH"
    local v
    for v in KOVALIN_BIN_DIR KOVALIN_LIBEXEC_DIR KOVALIN_SOURCE_DIR TESTS_LIB ${UML_PASS_ENV:-}; do
      if [ -n "${!v+set}" ]; then printf '%s=%q\nexport %s\n' "$v" "${!v}" "$v"; fi
    done
    printf 'UML_RUN=%q\nUML_MODULES=%q\nUML_IMAGE_FSTYPE=%q\nUML_MOUNT_OPTIONS=%q\nUML_SCRIPT=%q\nUML_END=%q\n' \
      "$run" "$modules" "$fstype" "$options" "$script" "${UML_END:-halt}"
    printf 'UML_ARGS=('; printf '%q ' "$@"; printf ')\n'
  } >"$run/env.sh"

  cat >"$run/init" <<'EOF'
#!/bin/bash
# PID 1 inside User-Mode Linux. Results go to host files through hostfs.
. "${0%/init}/env.sh"
log() { echo "uml-init: $*" >>"$UML_RUN/init.log"; }
finish() { sync; echo "$1" >"$UML_RUN/stage"; sync; halt -f >/dev/null 2>&1 || poweroff -f >/dev/null 2>&1 || echo o >/proc/sysrq-trigger; sleep 5; }
mount -t proc proc /proc
mount -t sysfs sys /sys
mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev
# The packaged kernel has FAT as modules; the built one has everything built in.
if [ -n "$UML_MODULES" ]; then
  for m in nls/nls_cp437 nls/nls_iso8859-1 nls/nls_utf8 fat/fat fat/vfat fat/msdos; do
    insmod "$UML_MODULES/$m.ko" >>"$UML_RUN/init.log" 2>&1 || log "insmod $m failed"
  done
fi
echo booted >"$UML_RUN/stage"
if [ -n "$UML_MOUNT_OPTIONS" ]; then
  mount -t "$UML_IMAGE_FSTYPE" -o "$UML_MOUNT_OPTIONS" /dev/ubda "$UML_RUN/mnt" >>"$UML_RUN/init.log" 2>&1
else
  mount -t "$UML_IMAGE_FSTYPE" /dev/ubda "$UML_RUN/mnt" >>"$UML_RUN/init.log" 2>&1
fi || { log "mount failed"; finish mount-failed; }
export MNT="$UML_RUN/mnt"
( cd "$MNT" && exec bash "$UML_SCRIPT" "${UML_ARGS[@]}" ) </dev/null >"$UML_RUN/stdout" 2>"$UML_RUN/stderr"
echo $? >"$UML_RUN/rc"
if [ "$UML_END" = cut ]; then
  # Only the result files reach the host; the image gets nothing more.
  echo done >"$UML_RUN/stage"
  sync "$UML_RUN/stdout" "$UML_RUN/stderr" "$UML_RUN/rc" "$UML_RUN/stage" "$UML_RUN/init.log" 2>/dev/null
  echo o >/proc/sysrq-trigger
  sleep 5
fi
cd /
umount "$UML_RUN/mnt" >>"$UML_RUN/init.log" 2>&1 || { log "umount failed"; finish umount-failed; }
finish done
EOF
  chmod +x "$run/init"

  # umid and uml_dir keep parallel guests apart; the console goes to a log, never a tty.
  local status=0
  timeout --kill-after=10 "${UML_TIMEOUT:-180}" \
    "$UML_KERNEL" mem=512M root=/dev/root rootfstype=hostfs rootflags=/ rw \
      "init=$run/init" "ubd0=$image" "umid=kv$$_${run##*.}" "uml_dir=$run/umldir" \
      con=null ssl=null "con0=null,fd:1" \
      </dev/null >"$run/console.log" 2>&1 || status=$?

  local stage=""
  [ -f "$run/stage" ] && stage="$(cat "$run/stage")"
  local why=""
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    why="timed out after ${UML_TIMEOUT:-180} s (stage: ${stage:-not booted})"
  elif [ -z "$stage" ]; then
    why="the kernel did not boot or did not start the script (linux.uml exit $status)"
  elif [ "$stage" = mount-failed ]; then
    why="mounting the image as $fstype failed"
  elif [ "$stage" = umount-failed ]; then
    why="unmounting the image failed after the script ran"
  elif [ "$stage" != done ] || [ ! -f "$run/rc" ]; then
    why="the guest stopped early (stage: $stage)"
  fi

  [ -f "$run/stdout" ] && cat "$run/stdout"
  [ -f "$run/stderr" ] && cat "$run/stderr" >&2
  if [ -n "$why" ]; then
    {
      echo "uml_run: $why"
      [ -f "$run/init.log" ] && sed 's/^/uml_run: init: /' "$run/init.log"
      echo "uml_run: last lines of the guest console ($run/console.log):"
      tail -n 25 "$run/console.log" | sed 's/^/uml_run:   /'
    } >&2
    return 125
  fi
  return "$(cat "$run/rc")"
}

make_fat_image() {
  local path="$1" bits="$2" size="$3"
  shift 3
  rm -f "$path"
  mkfs.fat -C -F "$bits" "$@" "$path" $((size * 1024)) >/dev/null
}

fat_order() {
  local image="$1" dir="${2:-}"
  dir="${dir#/}"; dir="${dir%/}"
  local prefix="::/"
  [ -n "$dir" ] && prefix="::/$dir/"
  MTOOLS_SKIP_CHECK=1 mdir -b -i "$image" "$prefix" | while IFS= read -r line; do
    printf '%s\n' "${line#"$prefix"}"
  done
}

# The files of DIR (the root by default) in on-disk order, hidden ones included (fat_order
# leaves those out), folders left out; read from the unmounted image.
fat_files() {
  local prefix="::/${2:+$2/}"
  MTOOLS_SKIP_CHECK=1 mdir -a -b -i "$1" "$prefix" | sed "s|^$prefix||" | grep -v '/$' || true
}

fat_put() {
  local image="$1" dir="$2"
  shift 2
  dir="${dir#/}"; dir="${dir%/}"
  local f
  for f in "$@"; do
    MTOOLS_SKIP_CHECK=1 mcopy -i "$image" "$f" "::/$dir/" || return 1
  done
}

make_exfat_image() {
  local path="$1" size="$2"
  shift 2
  rm -f "$path"
  truncate -s "${size}M" "$path"
  mkfs.exfat -q "$@" "$path" >/dev/null 2>&1 || mkfs.exfat "$@" "$path" >/dev/null
}

# What a run said on stderr beyond the line that tells --move copies under the kernel's
# exFAT driver.
without_copy_note() { grep -v 'each file is copied instead' "$1" || true; }
