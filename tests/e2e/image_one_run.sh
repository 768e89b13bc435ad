# labels: e2e root
# One run per volume, whatever name its bytes go by. A run stopped at its first flush
# holds the volume; a second run through another name of the same bytes (the image
# file, its loop device, a second loop device over the file, a symlink) is refused
# with exit 20, says that another run or program holds it (not "unmount it"), and
# writes nothing; the first then finishes and the volume is ordered, fsck clean. A
# symlink to an image or to a loop device (as /dev/disk/by-id/... are) is followed.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
. "$TESTS_LIB/image.sh"
. "$TESTS_LIB/faults.sh"
need_loop
need_cmd mkfs.fat fsck.fat mcopy strace sha256sum

make_volume() {  # IMG: a FAT16 volume of three files in reverse order
  rm -f "$1"; mkfs.fat -C -F 16 "$1" 20000 >/dev/null
  image_put "$1" "" c.txt b.txt a.txt
}

# first NAME: a run through NAME stopped at its first flush (its journal
# written, no directory yet); sets FIRST to its strace's pid, STOPPED to the run's.
first() {
  rm -f "$SCRATCH/first.trace"
  with_fault --exec --log "$SCRATCH/first.trace" fdatasync SIGSTOP 1 -- \
    "$KOVALIN" --image="$1" --order=name 2>"$SCRATCH/first.err" &
  FIRST=$!
  STOPPED=""
  add_cleanup "kill -CONT \$STOPPED 2>/dev/null; kill $FIRST 2>/dev/null"
  # strace says when the run has entered its group stop (a ptrace stop at any other
  # system call looks the same in /proc).
  while ! grep -q "stopped by SIGSTOP" "$SCRATCH/first.trace" 2>/dev/null; do
    kill -0 "$FIRST" 2>/dev/null || fail "the first run ended before its flush: $(cat "$SCRATCH/first.err")"
    sleep 0.05
  done
  STOPPED="$(awk '/stopped by SIGSTOP/ {print $1; exit}' "$SCRATCH/first.trace")"
}

# pair WHAT IMG FIRST_NAME SECOND_NAME
pair() {
  local what="$1" img="$2" rc=0
  first "$3"
  # The first run's writes through a loop device reach the file when the kernel writes
  # them back: what the second run wrote is what it asked the kernel to write.
  strace -f -o "$SCRATCH/second.calls" -e trace=pwrite64,pwritev,write \
    "$KOVALIN" --image="$4" --order=name 2>"$SCRATCH/second.err" || rc=$?
  [ "$rc" -eq 20 ] || fail "$what: the second run: exit $rc: $(cat "$SCRATCH/second.err")"
  grep -q "another run of kovalin" "$SCRATCH/second.err" || fail "$what: $(cat "$SCRATCH/second.err")"
  grep -q "unmount" "$SCRATCH/second.err" && fail "$what: told to unmount: $(cat "$SCRATCH/second.err")"
  grep -q "pwrite" "$SCRATCH/second.calls" && fail "$what: the second run wrote: $(grep pwrite "$SCRATCH/second.calls")"
  kill -CONT "$STOPPED"
  wait "$FIRST" || fail "$what: the first run: exit $?: $(cat "$SCRATCH/first.err")"
  [ "$(image_order "$img" | tr '\n' ' ')" = "a.txt b.txt c.txt " ] || fail "$what: not ordered"
  fsck.fat -n "$img" >/dev/null || fail "$what: fsck.fat"
  echo "ok: $what: $(cat "$SCRATCH/second.err")"
}

img="$SCRATCH/card.img"
# At the end only the loops that still back this image are detached: a loop number freed
# here may already belong to another test's volume.
add_cleanup "losetup -n -O NAME -j '$img' | xargs -r -n1 losetup -d 2>/dev/null"
for order in image-then-loop loop-then-image loop-then-other-loop link-then-image; do
  make_volume "$img"
  loop="$(losetup -f --show "$img")"
  case "$order" in
    image-then-loop) pair "$order" "$img" "$img" "$loop" ;;
    loop-then-image) pair "$order" "$img" "$loop" "$img" ;;
    loop-then-other-loop)
      other="$(losetup -f --show "$img")"
      pair "$order" "$img" "$loop" "$other"
      losetup -d "$other" ;;
    link-then-image)
      ln -sf "$img" "$SCRATCH/link.img"
      pair "$order" "$img" "$SCRATCH/link.img" "$img" ;;
  esac
  losetup -d "$loop"
done

# Symlinks are followed: to the image, and to its loop device.
make_volume "$img"
ln -sf "$img" "$SCRATCH/by-name.img"
"$KOVALIN" --image="$SCRATCH/by-name.img" --order=name 2>"$SCRATCH/link.err" ||
  fail "a symlink to the image: $(cat "$SCRATCH/link.err")"
[ "$(image_order "$img" | tr '\n' ' ')" = "a.txt b.txt c.txt " ] || fail "the image through its symlink was not ordered"
make_volume "$img"
kv_attach_loop "$img" loop
mkdir -p "$SCRATCH/by-id"
ln -sf "$loop" "$SCRATCH/by-id/usb-Card_Reader-0:0"
"$KOVALIN" --image="$SCRATCH/by-id/usb-Card_Reader-0:0" --order=name 2>"$SCRATCH/link.err" ||
  fail "a symlink to the loop device: $(cat "$SCRATCH/link.err")"
[ "$(image_order "$img" | tr '\n' ' ')" = "a.txt b.txt c.txt " ] || fail "the device through its symlink was not ordered"
echo "ok: symlinks to the image and to its device are followed"
echo PASS
