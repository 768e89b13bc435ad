# labels: e2e uml
# A placeholder the kernel drops from its cache during the run and reads back in: the
# vfat and exfat drivers give it a new inode number then. The run still knows it
# for its own and deletes it: exit 0, nothing on stderr, no placeholder left, the files
# in order, the volume clean. Under User-Mode Linux a loop writes everything out and
# drops the caches while each rename is slowed; the trace shows the placeholder under
# two numbers, or the case proves nothing and fails.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml vfat
need_cmd strace fsck.fat

cat >"$SCRATCH/guest.sh" <<'EOF'
set -u
out="$1"
# A folder between: abc.mp3 comes home last, into the gap in front of the others,
# which a placeholder fills.
for n in abc.mp3 "Bravo Long Name Song.mp3" "Charlie Long Name.mp3" "Delta Long Name Song.mp3"; do
  head -c 3000 /dev/urandom >"$n"
  [ "$n" != abc.mp3 ] || mkdir FOLDER
done
sync
md5sum -- *.mp3 | sort >"$out/before"
( while :; do sync; echo 3 >/proc/sys/vm/drop_caches; done ) &
dropper=$!
strace -f -v -o "$out/trace" -e trace=statx,renameat2,unlinkat -e inject=renameat2:delay_enter=500000 \
  "$KOVALIN_BIN_DIR/kovalin" --move >/dev/null 2>"$out/stderr"
echo $? >"$out/rc"
kill "$dropper"; wait "$dropper" 2>/dev/null
md5sum -- *.mp3 | sort >"$out/after"
ls -f | grep -v '^\.\.\?$\|^FOLDER$' >"$out/order"
EOF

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
  numbers="$(grep -o '"ZK000001.KVS".*stx_ino=[0-9]*' "$out/trace" | grep -o 'stx_ino=[0-9]*' | sort -u | wc -l)"
  [ "$numbers" -ge 2 ] || fail "$fs: the placeholder kept its inode number: the case shows nothing"
  [ "$(cat "$out/rc")" = 0 ] || fail "$fs: exit $(cat "$out/rc"): $(cat "$out/stderr")"
  [ ! -s "$out/stderr" ] || fail "$fs: stderr: $(cat "$out/stderr")"
  grep -q 'unlinkat(.*"ZK000001.KVS"' "$out/trace" || fail "$fs: the placeholder was not deleted"
  diff "$out/before" "$out/after" >&2 || fail "$fs: files lost or changed"
  ! grep -qi '\.kvs$\|^zk_temp$\|^kovalin.map$' "$out/order" || fail "$fs: left behind: $(tr '\n' '|' <"$out/order")"
  LC_ALL=C sort "$out/order" | diff - "$out/order" >&2 || fail "$fs: the files are not in order on disk"
  case "$fs" in
    exfat) fsck.exfat -n "$img" >"$out/fsck" 2>&1 || { cat "$out/fsck" >&2; fail "$fs: fsck.exfat"; } ;;
    *) fsck.fat -n "$img" >"$out/fsck" 2>&1 || { cat "$out/fsck" >&2; fail "$fs: fsck.fat"; } ;;
  esac
  echo "ok: $fs, a placeholder read back under a new number is deleted"
done
