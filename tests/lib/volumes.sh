# Real volumes on loop devices: btrfs (kernel driver) and exFAT (mount.exfat-fuse).
# Source after tests/lib/common.sh. Every function that mounts registers its own unmount
# and loop detach with add_cleanup, so they run when the test ends, pass or fail.
# These functions set a variable in the caller instead of printing a path, because a
# $(...) subshell could not register the cleanup.
#
# need_loop
#     Skips the test (skip in common.sh) unless running as root with losetup and loop
#     devices available.
#
# with_btrfs_loop VAR [SIZE_MB]
#     Makes a btrfs image of SIZE_MB megabytes (default 128; btrfs wants at least ~110)
#     under $SCRATCH, attaches it to a free loop device, mounts it on a fresh folder and
#     sets VAR to the mount point. Skips when btrfs cannot be made or mounted here.
#     On btrfs, readdir follows the directory index, which grows with each new entry.
#
# with_exfat_loop VAR [SIZE_MB]
#     The same for exFAT (default 64 MB), mounted with mount.exfat-fuse (it needs a block
#     device, hence the loop device). While mounted, that driver's readdir lists the
#     newest entries first: read the on-disk order after exfat_remount.
#
# with_loop_fs VAR FSTYPE SIZE_MB [MKFS_OPTIONS...]
#     The same for a file system the kernel mounts itself (ext4, xfs...), made with
#     mkfs.FSTYPE and the options given. Skips when it cannot be made or mounted.
#     KV_MOUNT_OPTIONS, when set, holds the options of its one mount (-o).
#
# with_tmpfs VAR
#     Mounts a fresh tmpfs (4 MB) on a folder under $SCRATCH and sets VAR to it.
#
# exfat_remount MNT
#     Unmounts the exFAT volume at MNT and mounts the same loop device there again, so
#     that a listing shows the order the entries have on disk.

declare -gA KV_LOOP_OF=()

need_loop() {
  need_root
  need_cmd losetup mount umount
  [ -e /dev/loop-control ] || ls /dev/loop[0-9]* >/dev/null 2>&1 || skip "needs loop devices"
}

# kv_attach_loop IMAGE VAR: attaches IMAGE, registers its detach, sets VAR to the device.
kv_attach_loop() {
  local kva_image="$1" kva_dev
  kva_dev="$(losetup -f --show "$kva_image" 2>/dev/null)" || skip "cannot attach a loop device (losetup -f failed)"
  # Detached at the end only while it still backs this image: a test that detached it
  # itself may have freed its number for another test's volume.
  add_cleanup "[ \"\$(losetup -n -O BACK-FILE '$kva_dev' 2>/dev/null)\" = '$(realpath "$kva_image")' ] && losetup -d '$kva_dev' 2>/dev/null"
  printf -v "$2" '%s' "$kva_dev"
}

# kv_unmount MNT: unmounts, retrying while the file system is busy for a moment.
# mount.exfat-fuse, tried again for a few seconds: under load it may find the device
# still held by the daemon of the mount before it, which exits a moment after umount.
kv_exfat_fuse_mount() {
  local i
  for i in 1 2 3 4 5 6 7 8 9 10; do
    mount.exfat-fuse "$@" >/dev/null 2>&1 && return 0
    sleep 0.5
  done
  return 1
}

kv_unmount() {
  local mnt="$1" i
  mountpoint -q "$mnt" || return 0
  for i in 1 2 3 4 5 6 7 8 9 10; do
    umount "$mnt" 2>/dev/null && { kv_fuse_settled "$mnt"; return 0; }
    sleep 0.3
  done
  umount -l "$mnt"
  kv_fuse_settled "$mnt"
}

# umount returns before a FUSE daemon has written its last blocks and exited; a test
# that reads the device right after would race it, so wait for the daemon to be gone.
kv_fuse_settled() {
  local mnt="$1" i
  for i in $(seq 1 100); do
    pgrep -f -- "mount\.[a-z0-9]*-fuse .* $mnt\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
}

with_btrfs_loop() {
  local kv_var="$1" kv_size="${2:-128}"
  need_loop
  need_cmd mkfs.btrfs
  local kv_dir kv_image kv_mnt kv_dev
  kv_dir="$(mktemp -d "$SCRATCH/btrfs.XXXXXX")"
  kv_image="$kv_dir/volume.img"; kv_mnt="$kv_dir/mnt"
  mkdir "$kv_mnt"
  truncate -s "${kv_size}M" "$kv_image"
  mkfs.btrfs -q -f "$kv_image" >/dev/null 2>&1 || skip "mkfs.btrfs failed for a ${kv_size} MB image"
  kv_attach_loop "$kv_image" kv_dev
  mount -t btrfs "$kv_dev" "$kv_mnt" 2>/dev/null || skip "cannot mount btrfs here"
  add_cleanup "kv_unmount '$kv_mnt'"
  KV_LOOP_OF["$kv_mnt"]="$kv_dev"
  printf -v "$kv_var" '%s' "$kv_mnt"
}

with_loop_fs() {
  local kv_var="$1" kv_type="$2" kv_size="$3"
  shift 3
  need_loop
  need_cmd "mkfs.$kv_type"
  local kv_dir kv_image kv_mnt kv_dev
  kv_dir="$(mktemp -d "$SCRATCH/$kv_type.XXXXXX")"
  kv_image="$kv_dir/volume.img"; kv_mnt="$kv_dir/mnt"
  mkdir "$kv_mnt"
  truncate -s "${kv_size}M" "$kv_image"
  "mkfs.$kv_type" -q "$@" "$kv_image" >/dev/null 2>&1 || skip "mkfs.$kv_type failed for a ${kv_size} MB image"
  kv_attach_loop "$kv_image" kv_dev
  mount -t "$kv_type" ${KV_MOUNT_OPTIONS:+-o "$KV_MOUNT_OPTIONS"} "$kv_dev" "$kv_mnt" 2>/dev/null ||
    skip "cannot mount $kv_type${KV_MOUNT_OPTIONS:+ with $KV_MOUNT_OPTIONS} here"
  add_cleanup "kv_unmount '$kv_mnt'"
  KV_LOOP_OF["$kv_mnt"]="$kv_dev"
  printf -v "$kv_var" '%s' "$kv_mnt"
}

with_tmpfs() {
  need_root
  local kv_mnt
  kv_mnt="$(mktemp -d "$SCRATCH/tmpfs.XXXXXX")"
  mount -t tmpfs -o size=4m tmpfs "$kv_mnt" 2>/dev/null || skip "cannot mount tmpfs here"
  add_cleanup "kv_unmount '$kv_mnt'"
  printf -v "$1" '%s' "$kv_mnt"
}

with_exfat_loop() {
  local kv_var="$1" kv_size="${2:-64}"
  need_loop
  need_cmd mkfs.exfat mount.exfat-fuse
  [ -e /dev/fuse ] || skip "needs /dev/fuse for mount.exfat-fuse"
  local kv_dir kv_image kv_mnt kv_dev
  kv_dir="$(mktemp -d "$SCRATCH/exfat.XXXXXX")"
  kv_image="$kv_dir/volume.img"; kv_mnt="$kv_dir/mnt"
  mkdir "$kv_mnt"
  truncate -s "${kv_size}M" "$kv_image"
  mkfs.exfat "$kv_image" >/dev/null 2>&1 || skip "mkfs.exfat failed for a ${kv_size} MB image"
  kv_attach_loop "$kv_image" kv_dev
  kv_exfat_fuse_mount "$kv_dev" "$kv_mnt" || skip "cannot mount exFAT with mount.exfat-fuse here"
  add_cleanup "kv_unmount '$kv_mnt'"
  KV_LOOP_OF["$kv_mnt"]="$kv_dev"
  printf -v "$kv_var" '%s' "$kv_mnt"
}

exfat_remount() {
  local mnt="$1" dev="${KV_LOOP_OF[$1]:-}"
  [ -n "$dev" ] || { echo "exfat_remount: $mnt was not mounted by with_exfat_loop" >&2; return 1; }
  kv_unmount "$mnt" || { echo "exfat_remount: cannot unmount $mnt" >&2; return 1; }
  kv_exfat_fuse_mount "$dev" "$mnt" || { echo "exfat_remount: cannot mount $dev again" >&2; return 1; }
}
