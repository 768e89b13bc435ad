# The desktop's disk stack inside a User-Mode Linux guest (uml_run's script, as root):
# the system bus, udev, polkit and udisks2, with users and polkit rules of the test's
# own, all on tmpfs so that nothing lands on the host's root. Source it in the guest:
# `. "$TESTS_LIB/desktop.sh"`.
#
# desktop_start RULES_JS USER:UID...
#     Frees /dev/ubda from the harness's mount ($MNT), adds each USER with that UID (and
#     a group of the same number), writes RULES_JS as the one polkit rule file and starts
#     dbus-daemon --system, systemd-udevd, polkitd and udisksd; returns once udisks
#     answers. There is no login session, so polkit decides by the rule alone.
#
# as_user USER CMD...
#     Runs CMD as USER (by its uid and gid), with no other groups.
#
# desktop_stop
#     Mounts /dev/ubda on $MNT again as the harness left it, for its unmount.

as_user() {
  local id
  id="$(id -u "$1")"
  shift
  setpriv --reuid="$id" --regid="$id" --clear-groups "$@"
}

desktop_start() {
  local rules="$1" user
  shift
  cd /
  umount "$MNT"
  mount -t tmpfs tmpfs /run
  mkdir -p /run/dbus /run/udev /run/desktop
  local d
  for d in /media /etc/polkit-1/rules.d /var/lib/udisks2; do
    mkdir -p "$d" && mount -t tmpfs tmpfs "$d"
  done
  cp /etc/passwd /run/desktop/passwd
  cp /etc/group /run/desktop/group
  for user in "$@"; do
    echo "${user%%:*}:x:${user#*:}:${user#*:}::/nonexistent:/bin/sh" >>/run/desktop/passwd
    echo "${user%%:*}:x:${user#*:}:" >>/run/desktop/group
  done
  mount --bind /run/desktop/passwd /etc/passwd
  mount --bind /run/desktop/group /etc/group
  printf '%s\n' "$rules" >/etc/polkit-1/rules.d/50-test.rules
  dbus-daemon --system --fork --nopidfile
  /lib/systemd/systemd-udevd --daemon >/dev/null 2>&1
  udevadm trigger --action=add
  udevadm settle
  /usr/lib/polkit-1/polkitd --no-debug >/run/desktop/polkitd.log 2>&1 &
  /usr/libexec/udisks2/udisksd >/run/desktop/udisksd.log 2>&1 &
  local i
  for i in $(seq 100); do
    udisksctl status 2>/dev/null | grep -q ubda && return 0
    sleep 0.1
  done
  echo "desktop_start: udisks did not come up: $(cat /run/desktop/udisksd.log)" >&2
  return 1
}

desktop_stop() {
  cd /
  grep -q ' /dev/ubda ' /proc/self/mountinfo && umount /dev/ubda
  mount /dev/ubda "$MNT"
}
