# labels: e2e uml
# --unmount and --eject as an ordinary user through the desktop's own stack: udisksd,
# polkitd, the system bus and udev in User-Mode Linux, the stick mounted by udisks as
# a desktop mounts it, on vfat and on the kernel's exFAT (where folders can be ordered
# only this way). Without that stack an ordinary user is told what is missing. A user
# whom polkit refuses the device gets one line, and the stick
# stays mounted as it was, unchanged; a file held open keeps the stick from being
# unmounted, and the holder is named; a device that fails every write once the service
# has unmounted it is mounted again by the service, unchanged; a user whom polkit lets
# open it gets the stick
# ordered (folders first, every folder) and mounted again at the same place with the
# same options; --eject orders and leaves it unmounted, ready to pull. The order is
# read back from the image by an independent reader, and fsck finds nothing.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_cmd python3 setpriv udisksctl dbus-daemon strace
[ -x /usr/libexec/udisks2/udisksd ] || skip "needs udisks2 (scripts/install-deps)"
[ -x /usr/lib/polkit-1/polkitd ] || skip "needs polkitd (scripts/install-deps)"
[ -x /lib/systemd/systemd-udevd ] || skip "needs udev (scripts/install-deps)"

cat >"$SCRATCH/guest.sh" <<'GUEST'
. "$TESTS_LIB/desktop.sh"
. "$TESTS_LIB/faults.sh"
rules='polkit.addRule(function(action, subject) {
  if (action.id.indexOf("org.freedesktop.udisks2.") != 0) return polkit.Result.NOT_HANDLED;
  if (subject.user == "kvuser") return polkit.Result.YES;
  if (subject.user == "kvdeny")
    return action.id.indexOf("open-device") >= 0 ? polkit.Result.NO : polkit.Result.YES;
  return polkit.Result.NOT_HANDLED;
});'
# Before the desktop's stack runs: an ordinary user has no way to unmount.
mount --bind "$MNT" /mnt  # where the user can reach it
rc=0; setpriv --reuid=4242 --regid=4242 --clear-groups "$KOVALIN" --unmount /mnt >/dev/null 2>"$OUT.none.err" || rc=$?
echo "$rc" >"$OUT.none.rc"
umount /mnt
desktop_start "$rules" kvuser:4242 kvdeny:4343 || exit 1
args="--order=name --folders=first --recursive"
# exFAT keeps no times for its root: the driver gives it the time of the mount.
listing() { (cd "$1" && find . -mindepth 1 -printf '%p %s %T@\n' | LC_ALL=C sort); }
mounted() { grep " $1 " /proc/self/mountinfo | cut -d' ' -f4-; }

# The refused user's stick: nothing changes, it stays mounted where it was.
as_user kvdeny udisksctl mount -b /dev/ubda >/dev/null
where=/media/kvdeny/STICK
as_user kvdeny sh -c "cd $where && mkdir Zed Album && for f in c.mp3 a.mp3 B.mp3 Album/2.mp3 Album/1.mp3 Zed/z.mp3; do echo \$f >\$f; done"
listing "$where" >"$OUT.deny.before"; mounted "$where" >"$OUT.deny.mount-before"
rc=0; as_user kvdeny "$KOVALIN" --unmount $args "$where" >"$OUT.deny.out" 2>"$OUT.deny.err" || rc=$?
echo "$rc" >"$OUT.deny.rc"
listing "$where" >"$OUT.deny.after"; mounted "$where" >"$OUT.deny.mount-after"
as_user kvdeny udisksctl unmount -b /dev/ubda >/dev/null

as_user kvuser udisksctl mount -b /dev/ubda >/dev/null
where=/media/kvuser/STICK
# A file held open: not unmounted, the holder named.
uid="$(id -u kvuser)"
setpriv --reuid="$uid" --regid="$uid" --clear-groups sleep 60 <"$where/a.mp3" &
holder=$!
sleep 0.2
rc=0; as_user kvuser "$KOVALIN" --unmount $args "$where/Album" >"$OUT.busy.out" 2>"$OUT.busy.err" || rc=$?
echo "$rc $holder" >"$OUT.busy.rc"
kill "$holder"; wait "$holder" 2>/dev/null
mounted "$where" >"$OUT.busy.mount"
# Held by root, whose programs the user cannot see: the service's answer tells it.
sleep 60 <"$where/a.mp3" &
holder=$!
sleep 0.2
rc=0; as_user kvuser "$KOVALIN" --unmount $args "$where" >/dev/null 2>"$OUT.hidden.err" || rc=$?
echo "$rc" >"$OUT.hidden.rc"
kill "$holder"; wait "$holder" 2>/dev/null

mounted "$where" >"$OUT.run.mount-before"
# A device that fails every write, once the service has unmounted the stick.
listing "$where" >"$OUT.fault.before"
fault_args pwrite64 EIO 1+
rc=0; as_user kvuser strace "${FAULT_ARGS[@]}" -- "$KOVALIN" --unmount $args "$where" >/dev/null 2>"$OUT.fault.err" || rc=$?
echo "$rc" >"$OUT.fault.rc"
listing "$where" >"$OUT.fault.after"; mounted "$where" >"$OUT.fault.mount"
rc=0; as_user kvuser "$KOVALIN" --unmount --dry-run $args "$where" >"$OUT.dry.out" 2>"$OUT.dry.err" || rc=$?
echo "$rc" >"$OUT.dry.rc"
mounted "$where" >"$OUT.dry.mount-after"
rc=0; as_user kvuser "$KOVALIN" --unmount $args "$where" >"$OUT.run.out" 2>"$OUT.run.err" || rc=$?
echo "$rc" >"$OUT.run.rc"
mounted "$where" >"$OUT.run.mount-after"
# The kernel's readdir is the on-disk order on both drivers.
(cd "$where" && ls -U && ls -U Album) >"$OUT.run.order"

rc=0; as_user kvuser "$KOVALIN" --eject --order=name --reverse "$where/Album" >"$OUT.eject.out" 2>"$OUT.eject.err" || rc=$?
echo "$rc" >"$OUT.eject.rc"
grep -c ' /dev/ubda ' /proc/self/mountinfo >"$OUT.eject.mounts" || true
desktop_stop
GUEST

for fs in vfat exfat; do
  uml_available "$fs" || { [ "$fs" = exfat ] && skip "needs a User-Mode Linux kernel with exfat"; need_uml "$fs"; }
  img="$SCRATCH/$fs.img"
  if [ "$fs" = vfat ]; then make_fat_image "$img" 32 40 -n STICK; else make_exfat_image "$img" 32 -L STICK; fi
  export OUT="$SCRATCH/$fs" KOVALIN
  rc=0; UML_PASS_ENV="OUT KOVALIN" uml_run "$img" "$fs" "" "$SCRATCH/guest.sh" || rc=$?
  [ "$rc" -eq 0 ] || fail "$fs: the guest's script failed ($rc)"

  [ "$(cat "$OUT.none.rc")" = 27 ] || fail "$fs: no service: exit $(cat "$OUT.none.rc"): $(cat "$OUT.none.err")"
  grep -q "^kovalin: --unmount needs the desktop's disk service (udisks2) or root: .*; nothing was changed$" "$OUT.none.err" ||
    fail "$fs: no service: $(cat "$OUT.none.err")"
  [ "$(cat "$OUT.deny.rc")" = 27 ] || fail "$fs: refused: exit $(cat "$OUT.deny.rc"): $(cat "$OUT.deny.err")"
  grep -v '^kovalin: asking the system for leave' "$OUT.deny.err" >"$SCRATCH/deny.lines" || true
  [ "$(wc -l <"$SCRATCH/deny.lines")" = 1 ] || fail "$fs: refused: not one line: $(cat "$OUT.deny.err")"
  grep -q "not allowed to open /dev/ubda.*nothing was changed" "$SCRATCH/deny.lines" ||
    fail "$fs: refused: $(cat "$OUT.deny.err")"
  grep -q 'may ask for your password' "$OUT.deny.err" || fail "$fs: no word of the password: $(cat "$OUT.deny.err")"
  cmp -s "$OUT.deny.before" "$OUT.deny.after" || fail "$fs: the refused run changed the stick"
  cmp -s "$OUT.deny.mount-before" "$OUT.deny.mount-after" || fail "$fs: the refused run changed the mount"

  read -r code holder <"$OUT.busy.rc"
  [ "$code" = 26 ] || fail "$fs: busy: exit $code: $(cat "$OUT.busy.err")"
  grep -q "is in use by sleep (pid $holder, an open file).*nothing was changed" "$OUT.busy.err" ||
    fail "$fs: busy: the holder is not named: $(cat "$OUT.busy.err")"
  [ -s "$OUT.busy.mount" ] || fail "$fs: busy: the stick was unmounted"
  [ "$(cat "$OUT.hidden.rc")" = 26 ] || fail "$fs: held by root: exit $(cat "$OUT.hidden.rc"): $(cat "$OUT.hidden.err")"
  grep -q "is in use by a program this user cannot see (.*); nothing was changed" "$OUT.hidden.err" ||
    fail "$fs: held by root: $(cat "$OUT.hidden.err")"

  [ "$(cat "$OUT.fault.rc")" = 57 ] || fail "$fs: failing writes: exit $(cat "$OUT.fault.rc"): $(cat "$OUT.fault.err")"
  grep -v '^kovalin: asking the system for leave' "$OUT.fault.err" >"$SCRATCH/fault.lines" || true
  [ "$(wc -l <"$SCRATCH/fault.lines")" = 1 ] &&
    grep -q "^kovalin: /dev/ubda: .*; the stick is whole and mounted again on /media/kvuser/STICK$" "$SCRATCH/fault.lines" ||
    fail "$fs: failing writes: $(cat "$OUT.fault.err")"
  diff "$OUT.fault.before" "$OUT.fault.after" >&2 || fail "$fs: failing writes changed the stick"
  diff <(cut -d' ' -f2- "$OUT.run.mount-before") <(cut -d' ' -f2- "$OUT.fault.mount") ||
    fail "$fs: failing writes: not mounted again as it was"
  # The dry run reads the mounted stick's device and shows the run's order.
  [ "$(cat "$OUT.dry.rc")" = 0 ] || fail "$fs: dry run: exit $(cat "$OUT.dry.rc"): $(cat "$OUT.dry.err")"
  [ "$(tr '\n' ' ' <"$OUT.dry.out")" = "/: Album/ Zed/ B.mp3 a.mp3 c.mp3  /Album: 1.mp3 2.mp3  /Zed: z.mp3 " ] ||
    fail "$fs: dry run: $(cat "$OUT.dry.out")"
  cmp -s "$OUT.run.mount-before" "$OUT.dry.mount-after" || fail "$fs: the dry run changed the mount"
  [ "$(cat "$OUT.run.rc")" = 0 ] || fail "$fs: run: exit $(cat "$OUT.run.rc"): $(cat "$OUT.run.err")"
  grep -q '^kovalin: /dev/ubda is ordered and mounted again on /media/kvuser/STICK$' "$OUT.run.err" ||
    fail "$fs: run: $(cat "$OUT.run.err")"
  [ -s "$OUT.run.mount-after" ] || fail "$fs: run: not mounted again at the same place"
  diff <(cut -d' ' -f2- "$OUT.run.mount-before") <(cut -d' ' -f2- "$OUT.run.mount-after") ||
    fail "$fs: run: mounted again otherwise"
  [ "$(tr '\n' ' ' <"$OUT.run.order")" = "Album Zed B.mp3 a.mp3 c.mp3 1.mp3 2.mp3 " ] ||
    fail "$fs: run: the mounted order: $(tr '\n' ' ' <"$OUT.run.order")"

  [ "$(cat "$OUT.eject.rc")" = 0 ] || fail "$fs: eject: exit $(cat "$OUT.eject.rc"): $(cat "$OUT.eject.err")"
  grep -q '^kovalin: /dev/ubda is ordered .*the stick can be pulled' "$OUT.eject.err" ||
    fail "$fs: eject: $(cat "$OUT.eject.err")"
  [ "$(cat "$OUT.eject.mounts")" = 0 ] || fail "$fs: eject: the stick is still mounted"

  # Read from the image by a reader of its own.
  if [ "$fs" = vfat ]; then
    root="$(fat_order "$img" | tr '\n' ' ')"; album="$(fat_order "$img" Album | tr '\n' ' ')"
    fsck.fat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "$fs: fsck.fat -n: $(cat "$SCRATCH/fsck")"
  else
    root="$(python3 "$TESTS_LIB/exfat_order.py" "$img" | tr '\n' ' ')"
    album="$(python3 "$TESTS_LIB/exfat_order.py" "$img" Album | tr '\n' ' ')"
    fsck.exfat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "$fs: fsck.exfat -n: $(cat "$SCRATCH/fsck")"
  fi
  [ "$root" = "Album/ Zed/ B.mp3 a.mp3 c.mp3 " ] || fail "$fs: the root on the image: $root"
  [ "$album" = "2.mp3 1.mp3 " ] || fail "$fs: Album on the image (ejected in reverse): $album"
done
echo ok
