# labels: e2e
# The image mode's crash test: for FAT12, FAT16 and FAT32 volumes (long names, holes,
# folders, a recursive run over several directories, a directory of several clusters),
# tests/tools/image_crash records every write and flush of the run and checks the
# volume after every prefix of them, after every torn write and after the writes of
# each batch between two flushes landing alone or all but one: the next run always
# finds the old order or the new one, fsck.fat -n is clean once it has run, and the run
# after it makes the new order. A volume whose free clusters hold the journal of one
# directory at a time is committed directory by directory: there every directory is
# its old order or its new one in every state. A full volume puts its journal in the
# slack after the volume. The counts of states checked are printed.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/image.sh"
need_cmd mkfs.fat fsck.fat mcopy mmd mdel
CRASH="$KOVALIN_BIN_DIR/image_crash"
[ -x "$CRASH" ] || fail "no $CRASH"

crash() {  # NAME IMG OPTION...
  local name="$1" img="$2"
  shift 2
  local rc=0
  "$CRASH" fsck.fat "$img" "$@" >"$SCRATCH/$name.out" 2>"$SCRATCH/$name.err" || rc=$?
  [ "$rc" -eq 0 ] || fail "$name: $(cat "$SCRATCH/$name.err" "$SCRATCH/$name.out")"
  grep -q "failures: 0" "$SCRATCH/$name.out" || fail "$name: $(cat "$SCRATCH/$name.out")"
  echo "$name: $(cat "$SCRATCH/$name.out")"
}

img="$SCRATCH/fat12.img"
mkfs.fat -C -F 12 -n FLOPPY "$img" 1440 >/dev/null
image_put "$img" "" "Zed long name.mp3" c.txt /Dir b.txt "Another long name.txt" a.txt
image_put "$img" Dir z.mp3 "Long name in a folder.mp3" y.mp3
mdel -i "$img" ::/c.txt
crash fat12-recursive "$img" --order=name --recursive

img="$SCRATCH/fat16.img"
mkfs.fat -C -F 16 -r 64 "$img" 20000 >/dev/null
names=()
for k in $(seq 40 -1 1); do names+=("$(printf 'n%02d.txt' "$k")"); done
image_put "$img" "" "${names[@]}" "A name long enough for three entries.mp3"
crash fat16-root "$img" --order=name

img="$SCRATCH/fat32.img"
mkfs.fat -C -F 32 -s 1 "$img" 34000 >/dev/null
image_put "$img" "" /Music
names=()
for k in $(seq 30 -1 1); do names+=("Track $k of a long album name.mp3"); done
image_put "$img" Music "${names[@]}"
crash fat32-folder-of-clusters "$img" --order=natural /Music

# Two directories of 30 long names each, hard to deflate, and free room for the
# journal of one at a time: the run commits two journals (four flushes).
need_cmd strace
img="$SCRATCH/tight.img"
mkdir -p "$SCRATCH/tight/root" "$SCRATCH/tight/sub"
python3 - "$SCRATCH/tight" <<'PY'
import random, string, sys
random.seed(24)
for d in ('root', 'sub'):
    for _ in range(30):
        name = ''.join(random.choice(string.ascii_letters + string.digits) for _ in range(40))
        open(f'{sys.argv[1]}/{d}/{name}.txt', 'w').close()
PY
made=""
for keep in 5 6 7 8 9 10 11 12; do
  mkfs.fat -C -F 12 -s 1 -r 512 "$img.new" 720 >/dev/null
  mcopy -i "$img.new" "$SCRATCH/tight/root/"* ::/
  mmd -i "$img.new" ::/Sub
  mcopy -i "$img.new" "$SCRATCH/tight/sub/"* ::/Sub/
  free=$(mdir -i "$img.new" ::/ | sed -nE 's/^ +([0-9 ]+) bytes free.*/\1/p' | tr -d ' ')
  head -c $((free - keep * 512)) /dev/zero >"$SCRATCH/filler"
  mcopy -i "$img.new" "$SCRATCH/filler" ::/
  cp "$img.new" "$img.try"
  strace -f -e trace=fdatasync -o "$SCRATCH/tight.strace" "$KOVALIN" --image="$img.try" --recursive --order=name --reverse \
    2>/dev/null || true
  if [ "$(grep -c fdatasync "$SCRATCH/tight.strace")" -eq 4 ]; then made=1; mv "$img.new" "$img"; break; fi
  rm -f "$img.new" "$img.try"
done
[ -n "$made" ] || fail "no free room made the run commit two journals"
crash fat12-two-journals "$img" --recursive --order=name --reverse

# Every cluster taken, and 16 KB of slack after the volume in the image file: the
# journal stands in the slack. Without the slack the run is refused (exit 24).
img="$SCRATCH/slack.img"
mkfs.fat -C -F 12 -s 1 "$img" 720 >/dev/null
for n in c b a "Long name number one.txt" "Another long one.txt"; do
  echo "$n" >"$SCRATCH/$n"; mcopy -i "$img" "$SCRATCH/$n" ::/
done
free=$(mdir -i "$img" ::/ | sed -nE 's/^ +([0-9 ]+) bytes free.*/\1/p' | tr -d ' ')
head -c "$free" /dev/zero >"$SCRATCH/filler"
mcopy -i "$img" "$SCRATCH/filler" ::/
cp "$img" "$SCRATCH/noslack.img"
rc=0; "$KOVALIN" --image="$SCRATCH/noslack.img" --order=name 2>/dev/null || rc=$?
[ "$rc" -eq 24 ] || fail "a full volume without slack: exit $rc, not 24"
truncate -s +16K "$img"
crash fat12-journal-in-slack "$img" --order=name
echo PASS
