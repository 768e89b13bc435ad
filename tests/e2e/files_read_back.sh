# labels: e2e uml
# Files the kernel drops from its cache during a run and reads back in: the vfat and
# exfat drivers give each a new inode number then. Under User-Mode Linux a loop writes
# everything out and drops the caches while each rename is slowed. A placeholder read
# back is still known for the run's own and deleted (--move; the trace shows it under
# two numbers, or the case proves nothing and fails); a copied file read back between
# its copy and its delete is still known for the file copied (the copy method). Each
# run: exit 0, nothing on stderr, no placeholder left, every file as it was, the files
# in order on disk, the volume clean.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml vfat
need_cmd strace fsck.fat

cat >"$SCRATCH/guest.sh" <<'EOF2'
set -u
. "$TESTS_LIB/faults.sh"
out="$1"
# A folder between: abc.mp3 comes home last, into the gap in front of the others,
# which a placeholder fills.
for n in abc.mp3 "Bravo Long Name Song.mp3" "Charlie Long Name.mp3" "Delta Long Name Song.mp3"; do
  head -c 3000 /dev/urandom >"$n"
  [ "$n" != abc.mp3 ] || mkdir FOLDER
done
sync
( while :; do sync; echo 3 >/proc/sys/vm/drop_caches; done ) &
dropper=$!
for run in move copy; do
  md5sum -- *.mp3 | sort >"$out/$run.before"
  with_fault --verbose --log "$out/$run.trace" --trace statx,unlinkat renameat2 delay_enter=500000 -- \
    "$KOVALIN_BIN_DIR/kovalin" $([ $run = move ] && echo --move) >/dev/null 2>"$out/$run.stderr"
  echo $? >"$out/$run.rc"
  md5sum -- *.mp3 | sort >"$out/$run.after"
  ls -f | grep -v '^\.\.\?$\|^FOLDER$' >"$out/$run.order"
done
kill "$dropper"; wait "$dropper" 2>/dev/null || true
EOF2

for fs in vfat exfat; do
  if ! uml_available "$fs"; then
    [ -z "${CI:-}" ] || fail "no $fs in the UML kernel (CI is set, so this may not skip)"
    echo "skip: no $fs in the UML kernel"; continue
  fi
  img="$SCRATCH/$fs.img" out="$SCRATCH/$fs.out"
  mkdir -p "$out"
  case "$fs" in
    exfat) command -v fsck.exfat >/dev/null || skip "needs fsck.exfat"; make_exfat_image "$img" 16 ;;
    *) make_fat_image "$img" 16 16 ;;
  esac
  rc=0; uml_run "$img" "$fs" "" "$SCRATCH/guest.sh" "$out" >"$out/log" 2>&1 || rc=$?
  [ "$rc" = 0 ] || { cat "$out/log" >&2; fail "$fs: the guest failed ($rc)"; }
  # On exFAT under the kernel's driver --move copies (a rename between folders could lose
  # the file there), which leaves this folder no gap for a placeholder: the placeholder
  # case is vfat's; the copies read back are both drivers'.
  if [ "$fs" = vfat ]; then
    numbers="$(grep -o '"ZK000001.KVS".*stx_ino=[0-9]*' "$out/move.trace" | grep -o 'stx_ino=[0-9]*' | sort -u | wc -l)" || true
    [ "$numbers" -ge 2 ] || fail "$fs: the placeholder kept its inode number: the case shows nothing"
    grep -q 'unlinkat(.*"ZK000001.KVS"' "$out/move.trace" || fail "$fs: the placeholder was not deleted"
  fi
  for run in move copy; do
    o="$out/$run"
    [ "$(cat "$o.rc")" = 0 ] || fail "$fs $run: exit $(cat "$o.rc"): $(cat "$o.stderr")"
    without_copy_note "$o.stderr" >"$o.rest"
    [ ! -s "$o.rest" ] || fail "$fs $run: stderr: $(cat "$o.rest")"
    diff "$o.before" "$o.after" >&2 || fail "$fs $run: files lost or changed"
    ! grep -qi '\.kvs$\|^zk_temp$\|^kovalin.map$' "$o.order" || fail "$fs $run: left behind: $(tr '\n' '|' <"$o.order")"
    LC_ALL=C sort "$o.order" | diff - "$o.order" >&2 || fail "$fs $run: the files are not in order on disk"
  done
  case "$fs" in
    exfat) fsck.exfat -n "$img" >"$out/fsck" 2>&1 || { cat "$out/fsck" >&2; fail "$fs: fsck.exfat"; } ;;
    *) fsck.fat -n "$img" >"$out/fsck" 2>&1 || { cat "$out/fsck" >&2; fail "$fs: fsck.fat"; } ;;
  esac
  echo "ok: $fs, a placeholder and copied files read back under new numbers"
done
