# labels: e2e uml
# A fixed root directory with an entry or two free. A FAT12 floppy (1.44 MB, 224 root
# entries) holding 223 or 224 files, and a FAT16 root of 64 entries (-r 64) holding 63,
# all upper-case 8.3 names written by mtools, under the kernel's vfat driver (User-Mode
# Linux): the run counts the list file and zk_temp with the files and refuses before
# it makes anything (exit 8, one line: the directory cannot hold the files), with
# nothing on standard output; the image is unchanged and `fsck.fat -n` clean. The run
# with no options says it as it always has; under an option of kovalin's own (--reverse)
# the line names the directory refused. The count of entries it gives is exact: with one
# file fewer moved out of the files that stand last (each 8.3 name one entry, so the
# freed entries lie together; "kovalin.map" and "zk_temp" take two each under the default
# shortname=mixed) the run still refuses, naming one more; with that many it orders the root.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml
need_cmd fsck.fat mcopy

export MTOOLS_SKIP_CHECK=1
cat >"$SCRATCH/guest.sh" <<'GUEST'
echo "pwd=$PWD"
for run in plain own; do
  options=; [ "$run" = own ] && options=--reverse
  rc=0; "$KOVALIN_BIN_DIR/kovalin" $options </dev/null >"$1.$run.out" 2>"$1.$run.err" || rc=$?
  echo "exit.$run=$rc"
done
GUEST
cat >"$SCRATCH/follow.sh" <<'GUEST'
last() { ls -f | grep '^F' | tail -n "$1" | xargs rm -f; }
last "$(($2 - 1))"
rc=0; "$KOVALIN_BIN_DIR/kovalin" </dev/null >"$1.fewer.out" 2>"$1.fewer.err" || rc=$?
echo "exit.fewer=$rc"
last 1
rc=0; "$KOVALIN_BIN_DIR/kovalin" </dev/null >"$1.follow.out" 2>"$1.follow.err" || rc=$?
echo "exit.follow=$rc"
GUEST

# case NAME FATBITS SIZE_KIB FILES ENTRIES_SHORT [MKFS_OPTIONS...]
case_root() {
  local name="$1" bits="$2" size="$3" files="$4" short="$5" img="$SCRATCH/$1.img" i out
  shift 5
  rm -f "$img" && mkfs.fat -C -F "$bits" "$@" "$img" "$size" >/dev/null
  mkdir -p "$SCRATCH/src.$name"
  for i in $(seq -w 1 "$files"); do printf '%s' "$i" >"$SCRATCH/src.$name/F$i.TXT"; done
  # In shuffled order, as a stick written over time holds them.
  (cd "$SCRATCH/src.$name" && ls | shuf --random-source=<(yes) | xargs mcopy -i "$img" -t ::/) >/dev/null 2>&1 ||
    (cd "$SCRATCH/src.$name" && ls | shuf --random-source=<(yes) | xargs -I{} mcopy -i "$img" {} ::/)
  fat_order "$img" >"$SCRATCH/$name.before"
  [ "$(wc -l <"$SCRATCH/$name.before")" -eq "$files" ] || fail "$name: the image holds $(wc -l <"$SCRATCH/$name.before") files, not $files"
  out="$(uml_run "$img" vfat "" "$SCRATCH/guest.sh" "$SCRATCH/$name")" || fail "$name: guest run failed: $out"
  local run pwd
  pwd="$(sed -n 's/^pwd=//p' <<<"$out")"
  for run in plain own; do
    grep -qx "exit.$run=8" <<<"$out" || fail "$name/$run: $out: $(cat "$SCRATCH/$name.$run.err" "$SCRATCH/$name.$run.out")"
    local prefix='kovalin: '
    [ "$run" = own ] && prefix="kovalin: $pwd: "
    [[ "$(cat "$SCRATCH/$name.$run.err")" == "${prefix}the directory cannot hold the files once they are written back"* ]] ||
      fail "$name/$run: the cause is not named as it should be: $(cat "$SCRATCH/$name.$run.err")"
    grep -q "and $short more [a-z]* needed" "$SCRATCH/$name.$run.err" ||
      fail "$name/$run: not $short more entries named: $(cat "$SCRATCH/$name.$run.err")"
    [ "$(grep -c . "$SCRATCH/$name.$run.err")" -eq 1 ] || fail "$name/$run: more than one line: $(cat "$SCRATCH/$name.$run.err")"
    [ ! -s "$SCRATCH/$name.$run.out" ] || fail "$name/$run: standard output: $(cat "$SCRATCH/$name.$run.out")"
  done
  fat_order "$img" >"$SCRATCH/$name.after"
  cmp -s "$SCRATCH/$name.before" "$SCRATCH/$name.after" || fail "$name: the root changed: $(diff "$SCRATCH/$name.before" "$SCRATCH/$name.after" | head)"
  fsck.fat -n "$img" >"$SCRATCH/$name.fsck" 2>&1 || fail "$name: fsck.fat: $(cat "$SCRATCH/$name.fsck")"
  # Doing what the line says is enough.
  out="$(uml_run "$img" vfat "" "$SCRATCH/follow.sh" "$SCRATCH/$name" "$short")" || fail "$name: guest run failed: $out"
  grep -qx "exit.fewer=8" <<<"$out" && grep -q "and 1 more is needed" "$SCRATCH/$name.fewer.err" ||
    fail "$name: $((short - 1)) files moved out: $out: $(cat "$SCRATCH/$name.fewer.err")"
  grep -qx "exit.follow=0" <<<"$out" || fail "$name: $short files moved out, still: $out: $(cat "$SCRATCH/$name.follow.err")"
  fsck.fat -n "$img" >"$SCRATCH/$name.fsck" 2>&1 || fail "$name: fsck.fat: $(cat "$SCRATCH/$name.fsck")"
}

case_root floppy-222 12 1440 222 2
case_root floppy-223 12 1440 223 3
case_root floppy-224 12 1440 224 4
case_root fat16-63 16 20480 63 3 -r 64
echo PASS
