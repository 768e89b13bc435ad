# labels: e2e uml
# A run allowed too few open files (ulimit -n), on a FAT32 stick under the kernel's vfat
# driver (User-Mode Linux). Below what a run needs, every run (with no options, under
# kovalin's own, the dry run) refuses at the start in one line that names the limit,
# exit 67 ("Too many files"), nothing made; at the limit it needs it orders the folder.
# A soft limit is raised by the run itself. And where the state of kovalin.map cannot
# be read (EMFILE or ENOMEM from the call), the run says it cannot tell whose it is, not
# that it belongs to another user: exit 67 or 57, nothing changed.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml
need_cmd strace mcopy

export MTOOLS_SKIP_CHECK=1
cat >"$SCRATCH/guest.sh" <<'GUEST'
. "$TESTS_LIB/faults.sh"
out="$1"
run() { # NAME LIMIT OPTIONS...
  local name="$1" limit="$2" rc=0
  shift 2
  (ulimit -n "$limit" && exec "$KOVALIN_BIN_DIR/kovalin" "$@") </dev/null >"$out.$name.out" 2>"$out.$name.err" || rc=$?
  echo "exit.$name=$rc made=$(ls | grep -ci 'kovalin.map\|zk_temp')"
}
for limit in 4 8 15; do
  run plain-$limit "$limit"
  run own-$limit "$limit" --move --order=natural
  run dry-$limit "$limit" --dry-run
done
(ulimit -Sn 4 && exec "$KOVALIN_BIN_DIR/kovalin" --list) </dev/null >"$out.soft.out" 2>&1; echo "exit.soft=$?"
for error in EMFILE ENOMEM; do
  rc=0; with_fault --path kovalin.map statx,newfstatat "$error" -- "$KOVALIN_BIN_DIR/kovalin" </dev/null >"$out.tell-$error.out" 2>"$out.tell-$error.err" || rc=$?
  echo "exit.tell-$error=$rc made=$(ls | grep -ci 'kovalin.map$\|zk_temp')"
done
run enough 16
GUEST

img="$SCRATCH/stick.img"
make_fat_image "$img" 32 40
for f in CHARLIE.MP3 ALPHA.MP3 BRAVO.MP3; do echo "$f" >"$SCRATCH/$f"; done
fat_put "$img" "" "$SCRATCH/CHARLIE.MP3" "$SCRATCH/ALPHA.MP3" "$SCRATCH/BRAVO.MP3"
out="$(uml_run "$img" vfat "" "$SCRATCH/guest.sh" "$SCRATCH/r")" || fail "guest run failed: $out"

for limit in 4 8 15; do
  for run in plain own dry; do
    name="$run-$limit"
    grep -qx "exit.$name=67 made=0" <<<"$out" || fail "$name: $(grep "exit.$name=" <<<"$out"): $(cat "$SCRATCH/r.$name.err")"
    [ "$(cat "$SCRATCH/r.$name.err")" = "kovalin: this run may have only $limit files open at once (ulimit -n) and needs 16: raise the limit (ulimit -n 1024), then run kovalin again; nothing was done" ] ||
      fail "$name: $(cat "$SCRATCH/r.$name.err")"
    [ ! -s "$SCRATCH/r.$name.out" ] || fail "$name: standard output: $(cat "$SCRATCH/r.$name.out")"
  done
done
grep -qx "exit.soft=0" <<<"$out" || fail "a soft limit of 4 was not raised: $(cat "$SCRATCH/r.soft.out")"
for error in EMFILE:67 ENOMEM:57; do
  name="tell-${error%:*}"
  grep -qx "exit.$name=${error#*:} made=0" <<<"$out" || fail "$name: $(grep "exit.$name=" <<<"$out"): $(cat "$SCRATCH/r.$name.err")"
  grep -q "^kovalin: kovalin.map here cannot be looked at (.*), so this run cannot tell whose it is; nothing was done$" "$SCRATCH/r.$name.err" ||
    fail "$name: the cause is not told: $(cat "$SCRATCH/r.$name.err")"
  ! grep -q "another user" "$SCRATCH/r.$name.err" || fail "$name: told as another user's: $(cat "$SCRATCH/r.$name.err")"
done
grep -qx "exit.enough=0 made=0" <<<"$out" || fail "with 16 open files: $(grep exit.enough <<<"$out"): $(cat "$SCRATCH/r.enough.err")"
[ "$(fat_order "$img" | tr '\n' ' ')" = "ALPHA.MP3 BRAVO.MP3 CHARLIE.MP3 " ] || fail "not ordered: $(fat_order "$img")"
fsck.fat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "fsck.fat: $(cat "$SCRATCH/fsck")"
echo PASS
