# labels: e2e
# A run killed at any point loses nothing, and the next run brings every file home: the
# program is killed at its N-th delete (copy method, both passes, the list file and
# the tree removal), at its N-th write (copies cut off half-way) and at its N-th rename
# (--move), the children's calls (MD, DELTREE) included. After each kill every file exists complete in the directory or in zk_temp;
# a clean second run then leaves every file present, byte-identical, with its time,
# and no zk_temp, no kovalin.map. (On this scratch folder's file system the order is
# not checked: it keeps an order of its own.)
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/faults.sh"
need_cmd strace cmp

SRC="$SCRATCH/src"
mkdir -p "$SRC"
names=(LETTER.TXT README b.doc a.tar.gz .profile AB ABC EMPTY MID.BIN BIG.BIN)
sizes=(5 100 2048 2049 1 7 9 0 5000 70000)
for k in "${!names[@]}"; do
  head -c "${sizes[k]}" /dev/urandom >"$SRC/${names[k]}"
  touch -d "@$((1400000000 + 2 * k))" "$SRC/${names[k]}"
done

fresh() {
  rm -rf "$SCRATCH/w"; mkdir "$SCRATCH/w"
  cp -p "$SRC"/* "$SRC"/.profile "$SCRATCH/w/"
}

# Right after a kill: each file complete in one place at least.
check_kept() {
  local what="$1" n
  for n in "${names[@]}"; do
    cmp -s "$SRC/$n" "$SCRATCH/w/$n" || cmp -s "$SRC/$n" "$SCRATCH/w/zk_temp/$n" ||
      fail "$what: no complete copy of $n is left"
  done
}

# After the clean run: everything home, as it was.
check_home() {
  local what="$1" n
  for n in "${names[@]}"; do
    cmp -s "$SRC/$n" "$SCRATCH/w/$n" || fail "$what: $n is missing or changed"
    [ "$(stat -c %Y "$SRC/$n")" = "$(stat -c %Y "$SCRATCH/w/$n")" ] || fail "$what: $n lost its time"
  done
  [ ! -e "$SCRATCH/w/zk_temp" ] || fail "$what: zk_temp is left: $(ls -la "$SCRATCH/w/zk_temp")"
  [ ! -e "$SCRATCH/w/kovalin.map" ] || fail "$what: kovalin.map is left"
  [ "$(ls -A "$SCRATCH/w" | wc -l)" = "${#names[@]}" ] || fail "$what: extra files: $(ls -A "$SCRATCH/w")"
}

# sweep WHAT CALLS OPTION: kills at the 1st, 2nd, ... traced call until a run ends by itself.
sweep() {
  local what="$1" calls="$2" step="$3" option="$4" n=1 rc killed=0
  while :; do
    fresh
    rc=0
    # (the braces keep the shell's own "Killed" line off the test's output)
    { (cd "$SCRATCH/w" && with_fault --exec "$calls" SIGKILL "$n" -- \
      "$KOVALIN" --force $option >/dev/null 2>"$SCRATCH/killed.err"); } 2>/dev/null || rc=$?
    if [ "$rc" -ne 137 ] && [ "$rc" -ne 9 ] && ! grep -q 'killed by SIGKILL' "$SCRATCH/killed.err"; then
      forced_rc_ok "$rc" "$SCRATCH/w" || fail "$what: the run that was not killed exited $rc: $(cat "$SCRATCH/killed.err")"
      check_home "$what, no kill (call $n)"
      break
    fi
    killed=$((killed + 1))
    check_kept "$what, killed at call $n"
    rc=0
    (cd "$SCRATCH/w" && "$KOVALIN" --force $option >/dev/null 2>"$SCRATCH/second.err") || rc=$?
    forced_rc_ok "$rc" "$SCRATCH/w" || fail "$what, killed at call $n: the second run exited $rc: $(cat "$SCRATCH/second.err")"
    check_home "$what, killed at call $n, then run again"
    n=$((n + step))
  done
  [ "$killed" -ge 3 ] || fail "$what: only $killed kills, the sweep shows nothing"
  echo "ok: $what ($killed kills)"
}

sweep "copy method, kill at a delete" unlink,unlinkat,rmdir 1 ""
sweep "copy method, kill at a write" write 3 ""
sweep "--move, kill at a rename" rename,renameat,renameat2 1 --move
# A copy that cannot be committed to the disk is never followed by the delete of its
# source: with every fsync failing, each file keeps its place (its very inode).
fresh
before="$(cd "$SCRATCH/w" && ls -i1A | sort)"
rc=0
(cd "$SCRATCH/w" && with_fault fsync,fdatasync EIO -- \
  "$KOVALIN" --force >/dev/null 2>"$SCRATCH/commit.err") || rc=$?
# The run completes with files that kept their place: its own exit code, 3.
[ "$rc" -eq 3 ] || fail "failing commits: exit $rc, not 3: $(cat "$SCRATCH/commit.err")"
[ "$(cd "$SCRATCH/w" && ls -i1A | sort)" = "$before" ] || fail "failing commits: a file moved without its copy on the disk"
grep -q 'keeps its place' "$SCRATCH/commit.err" || fail "failing commits: stderr does not say so"
check_home "failing commits"
echo "ok: no delete follows a copy that could not be committed"
echo PASS
