# labels: e2e
# kvcommand's MD and DELTREE: make the holding directory, remove a tree without asking,
# never follow a link, change nothing for a missing name, refuse names that leave the
# current directory and names of plain files.
. "$(dirname "$0")/../lib/common.sh"

dir="$SCRATCH/d"
outside="$SCRATCH/outside"
mkdir -p "$dir" "$outside/tree"
echo keep >"$outside/file"
echo keep >"$outside/tree/inner"
run() { (cd "$dir" && "$KVCOMMAND" /C "$1"); }
# Everything under a folder, with contents, to show that nothing changed.
snapshot() { (cd "$1" && find . -printf '%y %p %l\n' | LC_ALL=C sort && find . -type f -exec cat {} +); }
outside_before="$(snapshot "$outside")"

# MD, as the rebuild runs it, and in other spellings.
out="$(run "md zk_temp >nul")" || fail "md exited $?"
[ -z "$out" ] && [ -d "$dir/zk_temp" ] || fail "md zk_temp >nul did not make the directory quietly"
run "MD \"two words\"" && [ -d "$dir/two words" ] || fail "MD with a quoted name"
run "mkdir sub" && run "md sub\\inner" && [ -d "$dir/sub/inner" ] || fail "md with a backslash path"
for line in "md zk_temp" "md missing\\deeper" "md" "md a b"; do
  rc=0; run "$line" 2>/dev/null || rc=$?
  [ "$rc" -ne 0 ] || fail "'$line' exited 0"
done
[ ! -e "$dir/missing" ] || fail "md made a parent it was not asked for"

# DELTREE -y of a full tree with links inside that point outside: the links go, their
# targets stay.
mkdir -p "$dir/zk_temp/a/b"
echo x >"$dir/zk_temp/file"
echo y >"$dir/zk_temp/a/b/deep"
ln -s "$outside/file" "$dir/zk_temp/link_to_file"
ln -s "$outside/tree" "$dir/zk_temp/a/link_to_dir"
ln -s "$outside" "$dir/zk_temp/a/b/link_up"
out="$(run "deltree -y zk_temp >nul")" || fail "deltree exited $?"
[ -z "$out" ] || fail "deltree >nul printed: $out"
[ ! -e "$dir/zk_temp" ] && [ ! -L "$dir/zk_temp" ] || fail "deltree left zk_temp"
[ "$(snapshot "$outside")" = "$outside_before" ] || fail "deltree changed what links inside pointed to"

# DELTREE of a link to a directory removes the link only; "/Y" in any case.
ln -s "$outside/tree" "$dir/zk_temp"
run "DELTREE /y zk_temp >nul" || fail "deltree of a link exited $?"
[ ! -L "$dir/zk_temp" ] || fail "the link survived"
[ "$(snapshot "$outside")" = "$outside_before" ] || fail "deltree followed a link to a directory"

# A missing name changes nothing and is no failure.
dir_before="$(snapshot "$dir")"
run "deltree -y zk_temp >nul" || fail "deltree of a missing name exited $?"
[ "$(snapshot "$dir")" = "$dir_before" ] || fail "deltree of a missing name changed something"

# Names that leave the current directory, wildcards, and plain files: refused, nothing changes.
echo data >"$dir/plainfile"
mkdir "$dir/sub/victim"
dir_before="$(snapshot "$dir")"
for name in .. . "$outside" "..\\outside" "../outside" "sub\\victim" "sub/victim" "c:\\" "*" "su?"; do
  rc=0; err="$( (cd "$dir" && "$KVCOMMAND" /C deltree -y "$name") 2>&1)" || rc=$?
  [ "$rc" -ne 0 ] && [ -n "$err" ] || fail "deltree -y '$name': exit $rc, message '$err'"
done
rc=0; err="$(run "deltree -y plainfile" 2>&1)" || rc=$?
[ "$rc" -ne 0 ] && [ "$err" = "Not a directory, not removed - plainfile" ] || fail "deltree of a file: exit $rc, '$err'"
[ "$(snapshot "$dir")" = "$dir_before" ] && [ "$(snapshot "$outside")" = "$outside_before" ] ||
  fail "a refused deltree changed something"

# Without -y it asks, and only "y" removes.
mkdir "$dir/asked"
echo n | run "deltree asked" >/dev/null || fail "deltree answered n exited $?"
[ -d "$dir/asked" ] || fail "deltree removed after the answer n"
out="$(echo y | run "deltree asked")" || fail "deltree answered y exited $?"
[ ! -e "$dir/asked" ] || fail "deltree kept after the answer y"
case "$out" in 'Delete directory "asked" and all its subdirectories? [yn] Deleting asked...'*) ;;
  *) fail "deltree question: $out" ;; esac

echo "PASS"
