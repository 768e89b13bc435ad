# labels: e2e root
# --move on ext4 commits each rename where no journal keeps the renames in order: on a
# volume made without a journal (mkfs -O ^has_journal) and on one mounted `noload`,
# every rename is followed by the commit of the file and both directories, as on any
# volume without a journal; on the same volume with its journal loaded the renames wait
# for the one sync at the end. Told as root and as an ordinary user (the volume's
# options file is world readable). The fsyncs are counted with strace; each run must
# leave the files complete and in order (the volumes are made without dir_index, so
# that a directory lists in place and can be ordered).
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
need_cmd strace setpriv mkfs.ext4
files=12

# run_counted MNT AS: orders MNT/d by --move as AS (root or user) under strace; prints
# how many fsyncs the run made.
run_counted() {
  local mnt="$1" as="$2" i rc=0
  local -a who=()
  rm -rf "$mnt/d" && mkdir "$mnt/d"
  for i in 07 03 11 01 09 05 12 02 10 04 08 06; do echo "file $i" >"$mnt/d/F$i.TXT"; done
  if [ "$as" = user ]; then
    chown -R 1000:1000 "$mnt/d"
    who=(setpriv --reuid=1000 --regid=1000 --clear-groups)
  fi
  (cd "$mnt/d" && strace -f -qq -o "$SCRATCH/trace" -e trace=fsync,fdatasync "${who[@]}" "$KOVALIN" --move) \
    </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
  [ "$rc" -eq 0 ] || fail "$mnt as $as: exit $rc: $(cat "$SCRATCH/err")"
  for i in 01 02 03 04 05 06 07 08 09 10 11 12; do
    [ "$(cat "$mnt/d/F$i.TXT" 2>/dev/null)" = "file $i" ] || fail "$mnt as $as: F$i.TXT is not whole"
  done
  local listed
  listed="$(ls -f "$mnt/d" | grep -vx '\.\|\.\.' | tr '\n' ' ')"
  [ "$listed" = "F01.TXT F02.TXT F03.TXT F04.TXT F05.TXT F06.TXT F07.TXT F08.TXT F09.TXT F10.TXT F11.TXT F12.TXT " ] ||
    fail "$mnt as $as: not in order on disk: $listed"
  grep -c 'fsync(' "$SCRATCH/trace" || true
}

# expect WHAT COUNT per-move|journal
expect() {
  local what="$1" count="$2" kind="$3"
  # Per move: the file, the directory it entered and the one it left, in each pass.
  if [ "$kind" = per-move ]; then
    [ "$count" -ge $((files * 2 * 3)) ] || fail "$what: $count fsyncs, expected a commit per rename"
  else
    [ "$count" -lt "$files" ] || fail "$what: $count fsyncs, expected none per rename"
  fi
  echo "$what: $count fsyncs for $files files"
}

with_loop_fs journaled ext4 64 -F -O ^dir_index
with_loop_fs bare ext4 64 -F -O ^has_journal,^dir_index
for as in root user; do
  expect "ext4 with its journal, as $as" "$(run_counted "$journaled" "$as")" journal
  expect "ext4 made without a journal, as $as" "$(run_counted "$bare" "$as")" per-move
done

# A journaled volume mounted noload runs without its journal. It is mounted so from its
# first mount: a remount of a volume unmounted a moment ago can meet its superblock still
# alive (another test's new mount namespace holds a copy of every mount), and then the
# kernel keeps the journal and ignores noload.
KV_MOUNT_OPTIONS=noload with_loop_fs unjournaled ext4 64 -F -O ^dir_index
expect "ext4 mounted noload" "$(run_counted "$unjournaled" root)" per-move
echo PASS
