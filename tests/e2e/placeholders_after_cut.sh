# labels: e2e uml
# Placeholders a power cut leaves behind. A FAT32 stick under the kernel's vfat driver
# (User-Mode Linux): a run has just created its first placeholder (strace holds back
# the write of its text) when the power is cut, after the volume was synced, so the
# medium holds an empty ZK000001.KVS beside the interrupted run's list file and
# zk_temp. The next run removes it, and ends 0 with every file whole, in order, no
# ZK*.KVS left and `fsck.fat -n` clean. A user's own file of that name and with exactly
# the placeholder's text, in a folder where no run was interrupted, is the user's: it
# stays and is ordered as a file.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml
need_cmd strace fsck.fat mmd mcopy mdir md5sum

export MTOOLS_SKIP_CHECK=1
IMG="$SCRATCH/fat.img"
make_fat_image "$IMG" 32 40
mmd -i "$IMG" ::/d ::/u
# Long names split by folders: the short names written back need placeholders.
for n in "Gamma Song Long Name.mp3" /DIR1 "Beta Song Long Name.mp3" /DIR2 "Alpha Song Long Name.mp3" \
         ZZTOP.MP3 delta.mp3 /DIR3 "Epsilon Is A Long Name Too.mp3" AAA.MP3; do
  if [ "${n:0:1}" = / ]; then mmd -i "$IMG" "::/d${n}"; continue; fi
  head -c 3000 /dev/urandom >"$SCRATCH/$n"
  mcopy -i "$IMG" "$SCRATCH/$n" "::/d/$n"
done
# The user's file, with the text a placeholder holds.
printf 'kovalin holds a directory entry with this file while it orders the directory; it is deleted at the end of the run\r\n' >"$SCRATCH/ZK000001.KVS"
echo b >"$SCRATCH/B.TXT"; echo a >"$SCRATCH/A.TXT"
mcopy -i "$IMG" "$SCRATCH/B.TXT" "$SCRATCH/ZK000001.KVS" "$SCRATCH/A.TXT" ::/u/
(cd "$SCRATCH" && md5sum *.mp3 *.MP3 | sort) >"$SCRATCH/sums.before"

cat >"$SCRATCH/cut.sh" <<'GUEST'
cd "$MNT/d"
. "$TESTS_LIB/faults.sh"
with_fault --path "$MNT/d/ZK000001.KVS" write delay_enter=20000000 -- \
  "$KOVALIN_BIN_DIR/kovalin" </dev/null >/dev/null 2>&1 &
for i in $(seq 1 300); do [ -e ZK000001.KVS ] && break; sleep 0.1; done
[ -e ZK000001.KVS ] && echo made
sync
GUEST
out="$(uml_run_cut "$IMG" vfat "" "$SCRATCH/cut.sh")" || fail "guest run failed: $out"
[ "$out" = made ] || fail "the run made no placeholder before the cut"
mdir -i "$IMG" ::/d >"$SCRATCH/after-cut" 2>&1 || true
grep -q '^ZK000001 KVS  *0 ' "$SCRATCH/after-cut" || fail "the cut left no empty placeholder: $(cat "$SCRATCH/after-cut")"

cat >"$SCRATCH/next.sh" <<'GUEST'
for d in d u; do
  rc=0; (cd "$MNT/$d" && "$KOVALIN_BIN_DIR/kovalin" </dev/null >/dev/null 2>"$1.$d") || rc=$?
  echo "$d=$rc"
done
GUEST
out="$(uml_run "$IMG" vfat "" "$SCRATCH/next.sh" "$SCRATCH/next.err")" || fail "guest run failed: $out"
grep -qx 'd=0' <<<"$out" || fail "the next run: $out: $(cat "$SCRATCH/next.err.d")"
fat_order "$IMG" d >"$SCRATCH/order.d"
! grep -qi '^ZK.*\.KVS$' "$SCRATCH/order.d" || fail "a placeholder is left: $(tr '\n' ' ' <"$SCRATCH/order.d")"
! grep -qi '^zk_temp/$\|^kovalin.map$' "$SCRATCH/order.d" || fail "the run's own names are left"
[ "$(grep -v '/$' "$SCRATCH/order.d" | tr '\n' '|')" = "AAA.MP3|Alpha Song Long Name.mp3|Beta Song Long Name.mp3|Epsilon Is A Long Name Too.mp3|Gamma Song Long Name.mp3|ZZTOP.MP3|delta.mp3|" ] ||
  fail "not in order: $(tr '\n' '|' <"$SCRATCH/order.d")"
mkdir "$SCRATCH/back" && (cd "$SCRATCH/back" && mcopy -n -i "$IMG" "::/d/*" . 2>/dev/null; md5sum *.mp3 *.MP3 | sort) >"$SCRATCH/sums.after"
cmp -s "$SCRATCH/sums.before" "$SCRATCH/sums.after" || fail "a file changed: $(diff "$SCRATCH/sums.before" "$SCRATCH/sums.after")"
grep -qx 'u=0' <<<"$out" || fail "the user's folder: $out: $(cat "$SCRATCH/next.err.u")"
[ "$(fat_order "$IMG" u | tr '\n' '|')" = "A.TXT|B.TXT|ZK000001.KVS|" ] ||
  fail "the user's ZK000001.KVS is not kept and ordered: $(fat_order "$IMG" u | tr '\n' '|')"
# The dirty flag a cut leaves (and its one difference from the boot sector's backup)
# is what every unclean unmount leaves; anything else is a fault.
fsck.fat -n "$IMG" >"$SCRATCH/fsck.txt" 2>&1 || true
complaints="$(grep -v '^fsck.fat \|^/.*files, .*clusters$\|differences between boot sector and its backup\|^This is mostly harmless\|^  65:01/00$\|Not automatically fixing this\|^Leaving filesystem unchanged\|^Dirty bit is set\|Automatically removing dirty bit\|^ *$' "$SCRATCH/fsck.txt" || true)"
[ -z "$complaints" ] || fail "fsck.fat -n: $complaints"
echo PASS
