# labels: e2e
# kvcommand's DIR /B /A-D as the listing step runs it: the list file's exact bytes, in
# the directory's own order, listing itself, with everything that is not a plain file
# or cannot stand on one line left out; redirection spellings and NUL.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/faults.sh"

# What the list file must hold for folder $1: its regular files in raw readdir order
# (find keeps it for small folders), CR LF after each, names with CR, LF or Ctrl-Z left out,
# and a name with a comma in double quotes, so that the list reader keeps it whole.
expected_listing() {
  local name
  find "$1" -mindepth 1 -maxdepth 1 -type f -printf '%f\0' | while IFS= read -r -d '' name; do
    case "$name" in *$'\r'* | *$'\n'* | *$'\x1a'*) continue ;; esac
    case "$name" in *,*) name="\"$name\"" ;; esac
    printf '%s\r\n' "$name"
  done
}

run() { (cd "$dir" && "$KVCOMMAND" /C "$1"); }

dir="$SCRATCH/d"
outside="$SCRATCH/outside"
mkdir "$dir" "$outside"
echo keep >"$outside/target"
cd "$dir"
for name in LETTER.TXT readme .profile "with blank.txt" "a,b.txt" "ARCHIVE.TAR.GZ" $'cr\rname' $'lf\nname' $'ctrlz\x1aname' $'tab\tname'; do
  echo "$name" >"$name"
done
mkdir SUBDIR .hiddendir
ln -s LETTER.TXT link_to_file
ln -s SUBDIR link_to_dir
ln -s "$outside/target" link_outside
ln -s nowhere dangling
mkfifo fifo
if command -v python3 >/dev/null; then
  python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$dir/socket"
fi
cd "$SCRATCH"

# The program's own command line.
out="$(run "dir *.* /B /A-D> kovalin.map")" || fail "DIR exited $?"
[ -z "$out" ] || fail "DIR printed to stdout while redirected: $out"
expected_listing "$dir" >"$SCRATCH/expected"
grep -qx $'kovalin.map\r' "$SCRATCH/expected" || fail "the fixture lost the list file"
cmp "$SCRATCH/expected" "$dir/kovalin.map" || {
  od -c "$dir/kovalin.map" | head -20
  fail "list file differs from the directory's own order of plain files"
}
# Belt and braces on the exclusions, independent of find.
for bad in SUBDIR .hiddendir link_to_file link_to_dir link_outside dangling fifo socket cr lf ctrlz name; do
  ! grep -q "^$bad"$'\r' "$dir/kovalin.map" || fail "$bad is listed"
done
for good in LETTER.TXT readme .profile "with blank.txt" '"a,b.txt"' ARCHIVE.TAR.GZ $'tab\tname' kovalin.map; do
  grep -qxF "$good"$'\r' "$dir/kovalin.map" || fail "$good is not listed"
done
[ "$(tail -c 2 "$dir/kovalin.map" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "last line does not end in CR LF"
[ "$(cat "$outside/target")" = keep ] || fail "the link's target changed"

# Other spellings: no blank, blanks, redirection first, switches run together, any case.
for line in "dir *.* /B /A-D>list2" "dir *.* /B /A-D >  list2" "dir>list2 *.* /b /a-d" \
  "DIR *.*/b/a-d > list2" "Dir /A:-D /B > list2"; do
  rm -f "$dir/list2"
  run "$line" || fail "'$line' exited $?"
  expected_listing "$dir" >"$SCRATCH/expected"
  cmp -s "$SCRATCH/expected" "$dir/list2" || fail "'$line' wrote another listing"
done
rm -f "$dir/list2"

# ">>" appends to what is there.
printf 'old\r\n' >"$dir/appended"
run "dir /b /a-d >>appended" || fail ">> exited $?"
[ "$(head -c 5 "$dir/appended" | od -An -c | tr -d ' ')" = 'old\r\n' ] || fail ">> did not keep the old text"
[ "$(wc -l <"$dir/appended")" -eq "$(($(wc -l <"$dir/kovalin.map") + 2))" ] || fail ">> listing has the wrong length"
rm "$dir/appended"

# Without redirection the listing goes to stdout, byte for byte.
(cd "$dir" && "$KVCOMMAND" /C "dir *.* /b /a-d") >"$SCRATCH/stdout" || fail "DIR to stdout exited $?"
expected_listing "$dir" >"$SCRATCH/expected"
cmp "$SCRATCH/expected" "$SCRATCH/stdout" || fail "listing on stdout differs"

# NUL in any case discards and creates no file.
before="$(ls -A "$dir" | od -c)"
for nul in nul NUL Nul nul:; do
  out="$(run "dir *.* /b /a-d >$nul" 2>&1)" || fail ">$nul exited $?"
  [ -z "$out" ] || fail ">$nul printed: $out"
done
[ "$(ls -A "$dir" | od -c)" = "$before" ] || fail "a NUL redirection left a file"

# A redirection target that is a link, or a FIFO, is refused and nothing is written through it.
ln -s "$outside/target" "$dir/linked.map"
rc=0; err="$(run "dir /b /a-d > linked.map" 2>&1)" || rc=$?
[ "$rc" -ne 0 ] && [ "$err" = "File creation error" ] || fail "link as target: exit $rc, '$err'"
[ "$(cat "$outside/target")" = keep ] || fail "DIR wrote through a link to a file outside"
rc=0; err="$(timeout 10 bash -c 'cd "$1" && "$2" /C "dir /b /a-d > fifo"' _ "$dir" "$KVCOMMAND" 2>&1)" || rc=$?
[ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] && [ "$err" = "File creation error" ] || fail "FIFO as target: exit $rc, '$err'"

# A folder without files: DIR says so, exit non-zero.
mkdir "$SCRATCH/empty" "$SCRATCH/empty/onlydir"
rc=0; err="$(cd "$SCRATCH/empty" && "$KVCOMMAND" /C "dir *.* /b /a-d >nul" 2>&1)" || rc=$?
[ "$rc" -ne 0 ] && [ "$err" = "File not found" ] || fail "empty folder: exit $rc, '$err'"

# Unknown commands and bad switches, in a DOS interpreter's words; no arguments at all.
for line in "copy a b" "dirx" "format c:"; do
  rc=0; err="$(run "$line" 2>&1)" || rc=$?
  [ "$rc" -ne 0 ] && [ "$err" = "Bad command or file name" ] || fail "'$line': exit $rc, '$err'"
done
rc=0; err="$(run "dir /w" 2>&1)" || rc=$?
[ "$rc" -ne 0 ] && [ "$err" = "Invalid switch - /w" ] || fail "dir /w: exit $rc, '$err'"
rc=0; err="$(run "dir /b > " 2>&1)" || rc=$?
[ "$rc" -ne 0 ] && [ "$err" = "Syntax error" ] || fail "dangling '>': exit $rc, '$err'"
rc=0; "$KVCOMMAND" >/dev/null 2>&1 || rc=$?
[ "$rc" -ne 0 ] || fail "no /C exited 0"
run "" || fail "an empty command line failed"

# Failures are reported as failures: a full disk while writing the list file, an I/O
# error while reading the directory.
if command -v strace >/dev/null; then
  rc=0; (cd "$dir" && with_fault write ENOSPC -- \
    "$KVCOMMAND" /C "dir /b /a-d > full.map") 2>/dev/null || rc=$?
  [ "$rc" -ne 0 ] || fail "a failed write of the list file exited 0"
  rc=0; err="$( (cd "$dir" && with_fault getdents64 EIO -- \
    "$KVCOMMAND" /C "dir /b /a-d > nul") 2>&1)" || rc=$?
  [ "$rc" -ne 0 ] && [ "$err" = "Unable to read the directory" ] || fail "a failed directory read: exit $rc, '$err'"
fi

echo "PASS"
