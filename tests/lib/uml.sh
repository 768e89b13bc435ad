# Run commands against the kernel's own FAT drivers (vfat, msdos) through User-Mode Linux,
# and make and read FAT images with mkfs.fat and mtools. Source after tests/lib/common.sh.
#
# uml_available
#     True (0) when linux.uml and the UML kernel's fat, vfat, msdos and nls modules are
#     present. Use `uml_available || skip "needs User-Mode Linux"` (or `need_uml`).
#
# need_uml
#     Skips the test (see skip in common.sh) unless uml_available, mkfs.fat and mdir exist.
#
# uml_run IMAGE FSTYPE MOUNT_OPTIONS SCRIPT [ARGS...]
#     Boots User-Mode Linux with the host's / as its root (hostfs, so every host path is
#     the same inside), attaches IMAGE as /dev/ubda, mounts it with FSTYPE (vfat or
#     msdos) and MOUNT_OPTIONS ("" for none) and runs `bash SCRIPT ARGS...` inside, as
#     root, with its working directory and $MNT set to the mount point. Afterwards it
#     unmounts, syncs and halts the guest, writes the script's stdout and stderr to the
#     caller's stdout and stderr, and returns the script's exit code.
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
# fat_order IMAGE [DIR]
#     Prints the entries of DIR (default: the root) of the unmounted IMAGE in on-disk order,
#     read with `mdir -b` (mtools): one name per line, long names where present, no
#     path; a directory's name ends in "/" ("." and ".." are not listed). Files only:
#     `fat_order IMG | grep -v '/$'`.
#
# fat_put IMAGE DIR FILE...
#     Copies host FILEs into DIR ("" for the root) of the unmounted IMAGE with mcopy,
#     in the order given (which is the on-disk order on an empty directory).

UML_KERNEL="${UML_KERNEL:-$(command -v linux.uml 2>/dev/null || true)}"

# The module folder of the UML kernel (there is one per packaged kernel version).
uml_modules_dir() {
  local d
  for d in /usr/lib/uml/modules/*/kernel/fs; do
    if [ -f "$d/fat/vfat.ko" ] && [ -f "$d/fat/msdos.ko" ] && [ -f "$d/fat/fat.ko" ]; then
      echo "$d"
      return 0
    fi
  done
  return 1
}

uml_available() {
  [ -n "$UML_KERNEL" ] && [ -x "$UML_KERNEL" ] || return 1
  local d
  d="$(uml_modules_dir)" || return 1
  [ -f "$d/nls/nls_cp437.ko" ] && [ -f "$d/nls/nls_iso8859-1.ko" ] && [ -f "$d/nls/nls_utf8.ko" ]
}

need_uml() {
  uml_available || skip "needs User-Mode Linux (apt-get install user-mode-linux kmod)"
  need_cmd mkfs.fat mdir mcopy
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
  uml_available || { echo "uml_run: User-Mode Linux is not available" >&2; return 125; }
  [ -f "$image" ] || { echo "uml_run: no image $image" >&2; return 125; }
  [ -f "$script" ] || { echo "uml_run: no script $script" >&2; return 125; }
  case "$image" in *,*) echo "uml_run: the image path may not contain a comma (ubd syntax): $image" >&2; return 125 ;; esac
  case "$fstype" in vfat|msdos) ;; *) echo "uml_run: FSTYPE must be vfat or msdos, not $fstype" >&2; return 125 ;; esac

  local run modules
  run="$(mktemp -d "$SCRATCH/uml.XXXXXX")"
  modules="$(uml_modules_dir)"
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
for m in nls/nls_cp437 nls/nls_iso8859-1 nls/nls_utf8 fat/fat fat/vfat fat/msdos; do
  insmod "$UML_MODULES/$m.ko" >>"$UML_RUN/init.log" 2>&1 || log "insmod $m failed"
done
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

fat_put() {
  local image="$1" dir="$2"
  shift 2
  dir="${dir#/}"; dir="${dir%/}"
  local f
  for f in "$@"; do
    MTOOLS_SKIP_CHECK=1 mcopy -i "$image" "$f" "::/$dir/" || return 1
  done
}
