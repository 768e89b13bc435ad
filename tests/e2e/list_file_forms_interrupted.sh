# labels: e2e root uml
# An interrupted run's own list file is taken back whatever names it holds. On FAT32
# under the kernel's vfat driver (User-Mode Linux), a directory of names that the
# listing writes quoted (a comma, a blank in front) and plain ones is ordered by a run
# that is stopped (SIGTERM) with files in zk_temp; the user then deletes a listed file
# that is still in place. The next run accepts the list file, brings every held file
# home and orders the directory: exit 0, every file byte-identical, in order on disk
# (mdir), `fsck.fat -n` clean. By copy and by --move. The same on btrfs, where a name
# may also begin with a double quote (the listing writes it behind a tab).
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
. "$TESTS_LIB/volumes.sh"
need_uml
need_cmd strace fsck.fat md5sum

cat >"$SCRATCH/guest.sh" <<'GUEST'
set -u
. "$TESTS_LIB/faults.sh"
method="$2"
mkdir "$MNT/d" && cd "$MNT/d"
names=(" leading blank.mp3" "Hello, World.mp3" "a,b,c.mp3" "m, n and o.mp3" "plain.mp3" "x  two blanks.mp3" "zz last.mp3")
[ "${3:-}" = btrfs ] && names+=('"quoted start.mp3')
i=0
for n in "${names[@]}"; do head -c $((20000 + i * 1000)) /dev/urandom >"$n"; i=$((i + 1)); done
sync
"$KOVALIN_BIN_DIR/kovalin" --dry-run $method >"$1.dry" 2>/dev/null
# The run is held at its second delete (copy) or rename (--move), then asked to stop.
if [ -z "$method" ]; then call=unlinkat; else call=renameat2; fi
with_fault --exec $call delay_enter=2000000 2 -- \
  "$KOVALIN_BIN_DIR/kovalin" $method </dev/null >/dev/null 2>"$1.first" &
tracer=$!
sleep 1
kill -TERM "$(ps --ppid "$tracer" -o pid= | head -1)"
rc=0; wait "$tracer" || rc=$?
echo "first=$rc"
echo "held=$(ls zk_temp 2>/dev/null | wc -l)"
[ -e kovalin.map ] && echo "list file here"
[ -e plain.mp3 ] && rm plain.mp3 && echo "deleted"
md5sum -- * 2>/dev/null | sort >"$1.sums"
(cd zk_temp && md5sum -- * | sort) >>"$1.sums"
rc=0; "$KOVALIN_BIN_DIR/kovalin" $method </dev/null >/dev/null 2>"$1.next" || rc=$?
echo "next=$rc"
md5sum -- * | sort >"$1.after"
GUEST

for method in "" --move; do
  what="${method:-copy}"
  IMG="$SCRATCH/fat$what.img"
  make_fat_image "$IMG" 32 40
  out="$(uml_run "$IMG" vfat "" "$SCRATCH/guest.sh" "$SCRATCH/r$what" "$method")" || fail "$what: guest run failed: $out"
  grep -qx 'first=1' <<<"$out" || fail "$what: the stopped run: $out: $(cat "$SCRATCH/r$what.first")"
  held="$(sed -n 's/^held=//p' <<<"$out")"
  [ "${held:-0}" -ge 2 ] || fail "$what: the stopped run held no files: $out"
  grep -qx 'deleted' <<<"$out" || fail "$what: plain.mp3 was no longer in place to delete: $out"
  grep -qx "list file here" <<<"$out" || fail "$what: the list file was not in place at the stop: $out"
  grep -qx 'next=0' <<<"$out" || fail "$what: the next run: $out: $(cat "$SCRATCH/r$what.next")"
  grep -v ' kovalin.map$' "$SCRATCH/r$what.sums" | sort >"$SCRATCH/want"
  cmp -s "$SCRATCH/want" "$SCRATCH/r$what.after" || fail "$what: files changed: $(diff "$SCRATCH/want" "$SCRATCH/r$what.after")"
  order="$(fat_order "$IMG" d | tr '\n' '|')"
  want="$(grep -vx 'kovalin.map\|plain.mp3' "$SCRATCH/r$what.dry" | tr '\n' '|')"
  [ "$(wc -l <"$SCRATCH/r$what.dry")" -ge 7 ] || fail "$what: the dry run: $(cat "$SCRATCH/r$what.dry")"
  [ "$order" = "$want" ] || fail "$what: not in order on disk: $order, the dry run's order: $want"
  fsck.fat -n "$IMG" >"$SCRATCH/fsck.txt" 2>&1 || fail "$what: fsck.fat: $(cat "$SCRATCH/fsck.txt")"
done
# btrfs: the same guest script on the host, with the names FAT does not allow.
with_btrfs_loop vol
for method in "" --move; do
  what="btrfs ${method:-copy}"
  rm -rf "$vol/d"
  out="$(MNT="$vol" TESTS_LIB="$TESTS_LIB" bash "$SCRATCH/guest.sh" "$SCRATCH/b${method:-copy}" "$method" btrfs)" || fail "$what: $out"
  grep -qx 'first=1' <<<"$out" || fail "$what: the stopped run: $out: $(cat "$SCRATCH/b${method:-copy}.first")"
  grep -qx "list file here" <<<"$out" || fail "$what: the list file was not in place at the stop: $out"
  grep -qx 'deleted' <<<"$out" || fail "$what: plain.mp3 was no longer in place to delete: $out"
  grep -qx 'next=0' <<<"$out" || fail "$what: the next run: $out: $(cat "$SCRATCH/b${method:-copy}.next")"
  grep -v ' kovalin.map$' "$SCRATCH/b${method:-copy}.sums" | sort >"$SCRATCH/want"
  cmp -s "$SCRATCH/want" "$SCRATCH/b${method:-copy}.after" || fail "$what: files changed"
  [ ! -e "$vol/d/zk_temp" ] || fail "$what: zk_temp is left"
done
echo PASS
