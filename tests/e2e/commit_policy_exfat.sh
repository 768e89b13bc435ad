# labels: e2e uml
# --move on exFAT under the kernel's driver commits each rename as it is made, by one
# sync of the folder the file entered (that driver's every sync writes the whole
# volume, so a sync of the file or of the folder it left would add only a flush; in
# batches a cut lost whole batches). Traced in the guest as the desktop user on a card
# mounted for that user: one fsync per rename, each on the entered folder (zk_temp in
# the first pass, the folder in the second), no file synced; the files come out whole
# and in order on disk.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml exfat
need_cmd python3 strace sha256sum setpriv
img="$SCRATCH/card.img"
make_exfat_image "$img" 32
files=(golf.mp3 alpha.mp3 echo.mp3 charlie.mp3 hotel.mp3 bravo.mp3 foxtrot.mp3 delta.mp3)

cat >"$SCRATCH/run.sh" <<'EOF'
set -u
mkdir WORK && cd WORK || exit 9
for n in $FILES; do head -c 5000 /dev/urandom >"$n"; done
sha256sum -- * | sort -k2 >"$OUT.before"
chown -R 1000:1000 . 2>/dev/null
sync
rc=0
strace -f -qq -y -o "$OUT.trace" -e trace=fsync,fdatasync \
  setpriv --reuid=1000 --regid=1000 --clear-groups "$KOVALIN" --move >"$OUT.out" 2>"$OUT.err" || rc=$?
echo "$rc" >"$OUT.rc"
sha256sum -- * | sort -k2 >"$OUT.after"
EOF
export KOVALIN OUT="$SCRATCH/run" FILES="${files[*]}"
UML_PASS_ENV="KOVALIN OUT FILES"
rc=0; uml_run "$img" exfat "uid=1000,gid=1000" "$SCRATCH/run.sh" || rc=$?
[ "$rc" -eq 0 ] || fail "the guest's script failed ($rc)"
[ "$(cat "$OUT.rc")" = 0 ] || fail "the run exited $(cat "$OUT.rc"): $(cat "$OUT.err")"
cmp -s "$OUT.before" "$OUT.after" || fail "the files changed: $(diff "$OUT.before" "$OUT.after" | head -5)"

# Each fsync as "fsync(FD</path>)": count those on zk_temp, on WORK and on any file.
n=${#files[@]}
on_held="$(grep -c 'fsync([0-9]*</[^>]*/WORK/zk_temp>)' "$OUT.trace" || true)"
on_home="$(grep -c 'fsync([0-9]*</[^>]*/WORK>)' "$OUT.trace" || true)"
on_files="$(grep -c 'fsync([0-9]*</[^>]*\.mp3>)' "$OUT.trace" || true)"
echo "fsyncs: $on_held on zk_temp, $on_home on the folder, $on_files on files, for $n files"
[ "$on_files" -eq 0 ] || fail "$on_files fsyncs of renamed files: $(grep '\.mp3>' "$OUT.trace" | head -3)"
# One per rename into each folder, and at most a few more around the passes (the list
# file's folder, zk_temp made and removed).
[ "$on_held" -ge "$n" ] && [ "$on_held" -le $((n + 3)) ] || fail "$on_held fsyncs of zk_temp for $n renames into it"
[ "$on_home" -ge "$n" ] && [ "$on_home" -le $((n + 3)) ] || fail "$on_home fsyncs of the folder for $n renames into it"

order="$(python3 "$TESTS_LIB/exfat_order.py" "$img" WORK | tr '\n' ' ')"
[ "$order" = "alpha.mp3 bravo.mp3 charlie.mp3 delta.mp3 echo.mp3 foxtrot.mp3 golf.mp3 hotel.mp3 " ] ||
  fail "not in order on disk: $order"
fsck.exfat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "fsck.exfat -n: $(cat "$SCRATCH/fsck")"
echo PASS
