# labels: e2e uml
# A journal replays only onto the volume it was written for. A run is cut after its
# journal is sealed and before any directory sector is written (killed as it asks for
# its first flush); then the kernel's vfat or exfat driver appends to a file, makes a
# file and renames one, and unmounts cleanly. The next run leaves the journal alone and
# says how to discard it (exit 22, the image byte-identical); the user's append, new
# file and rename survive. Once the journal is discarded as the message says, a run
# orders the volume, the user's changes in it, fsck clean.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
. "$TESTS_LIB/faults.sh"
need_uml exfat
need_uml vfat
need_cmd strace sha256sum

cat >"$SCRATCH/fill.sh" <<'GUEST'
set -e
for n in "zeta.mp3" "Alpha song with a long name.mp3" "mid.txt" "10 ten.mp3" "b.txt"; do
  head -c 700 /dev/urandom >"$MNT/$n"
done
GUEST
cat >"$SCRATCH/change.sh" <<'GUEST'
set -e
echo "appended" >>"$MNT/mid.txt"
: >"$MNT/made later.txt"
mv "$MNT/zeta.mp3" "$MNT/renamed.mp3"
GUEST
cat >"$SCRATCH/read.sh" <<'GUEST'
set -e
ls -f "$MNT" | grep -vx '\.\|\.\.' >"$OUT/listed"
(cd "$MNT" && find . -type f -printf '%P %s\n' | sort && find . -type f -exec sha256sum {} + | sort) >"$OUT/state"
GUEST
read_back() {  # FS IMG OPTS: the guest's listing and state of the volume
  OUT="$SCRATCH" UML_PASS_ENV="OUT" uml_run "$3" "$1" "$2" "$SCRATCH/read.sh" || fail "$1: reading back"
}

for fs in vfat exfat; do
  img="$SCRATCH/$fs.img"
  if [ "$fs" = exfat ]; then make_exfat_image "$img" 16; checker=fsck.exfat; opts=""
  else make_fat_image "$img" 16 16; checker=fsck.fat; opts="utf8"; fi
  rc=0; uml_run "$img" "$fs" "$opts" "$SCRATCH/fill.sh" || rc=$?
  [ "$rc" -eq 0 ] || fail "$fs: filling the stick in the guest failed ($rc)"

  # Cut after the journal is sealed: killed on its way into the first flush.
  rc=0
  (with_fault --exec fdatasync SIGKILL 1 -- \
    "$KOVALIN" --image="$img" --order=name) 2>/dev/null || rc=$?
  [ "$rc" -ne 0 ] || fail "$fs: the run was not cut"
  "$KOVALIN" --image="$img" --dry-run --order=name 2>"$SCRATCH/dry.err" >/dev/null ||
    fail "$fs: the dry run after the cut: $(cat "$SCRATCH/dry.err")"
  grep -q "interrupted run" "$SCRATCH/dry.err" || fail "$fs: the cut left no journal: $(cat "$SCRATCH/dry.err")"

  rc=0; uml_run "$img" "$fs" "$opts" "$SCRATCH/change.sh" || rc=$?
  [ "$rc" -eq 0 ] || fail "$fs: the user's changes in the guest failed ($rc)"
  read_back "$fs" "$opts" "$img"
  cp "$SCRATCH/state" "$SCRATCH/$fs.changed"
  grep -q "^made later.txt 0$" "$SCRATCH/state" && grep -q "^renamed.mp3 700$" "$SCRATCH/state" &&
    grep -q "^mid.txt 709$" "$SCRATCH/state" || fail "$fs: the guest's changes: $(cat "$SCRATCH/state")"

  # The next run leaves the journal and the volume alone.
  sum="$(sha256sum <"$img")"
  rc=0; "$KOVALIN" --image="$img" --order=name 2>"$SCRATCH/stale.err" || rc=$?
  [ "$rc" -eq 22 ] || fail "$fs: exit $rc, not 22: $(cat "$SCRATCH/stale.err")"
  [ "$(wc -l <"$SCRATCH/stale.err")" -eq 1 ] || fail "$fs: not one line: $(cat "$SCRATCH/stale.err")"
  grep -q "written to since; the journal is left alone; nothing was written; to discard it: dd " \
    "$SCRATCH/stale.err" || fail "$fs: $(cat "$SCRATCH/stale.err")"
  [ "$sum" = "$(sha256sum <"$img")" ] || fail "$fs: the image changed"
  read_back "$fs" "$opts" "$img"
  diff "$SCRATCH/$fs.changed" "$SCRATCH/state" || fail "$fs: the user's changes did not survive"

  # Discarded as the message says, the journal is gone and the run orders the volume.
  discard="$(sed -n 's/.*to discard it: //p' "$SCRATCH/stale.err")"
  bash -c "$discard status=none" || fail "$fs: the discard command failed: $discard"
  "$KOVALIN" --image="$img" --order=name 2>"$SCRATCH/run.err" || fail "$fs: the run after the discard: $(cat "$SCRATCH/run.err")"
  "$checker" -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "$fs: $checker: $(cat "$SCRATCH/fsck")"
  read_back "$fs" "$opts" "$img"
  diff "$SCRATCH/$fs.changed" "$SCRATCH/state" || fail "$fs: a file changed in the ordering run"
  expected="$(printf '%s\n' "10 ten.mp3" "Alpha song with a long name.mp3" "b.txt" "made later.txt" "mid.txt" "renamed.mp3")"
  [ "$(cat "$SCRATCH/listed")" = "$expected" ] || fail "$fs: the order: $(tr '\n' '|' <"$SCRATCH/listed")"
  echo "ok: $fs: $(cat "$SCRATCH/stale.err")"
done
echo PASS
