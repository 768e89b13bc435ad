# labels: e2e
# The DOS version check at start: below 2.0 the program ends at once without output,
# below 2.10 it says what it requires; either way it touches nothing and exits 0.
source "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"

probe="$KOVALIN_BIN_DIR/driver_version_probe"
mkdir "$SCRATCH/dir"
echo data >"$SCRATCH/dir/A.TXT"
# An interpreter that leaves a mark shows whether the run went as far as the listing.
printf '#!/bin/sh\ntouch "%s/listed"\n' "$SCRATCH" >"$SCRATCH/mark.sh"
chmod +x "$SCRATCH/mark.sh"

run() {  # MAJOR MINOR: stdout to out.bin, exit code to rc
  rm -f "$SCRATCH/listed"
  rc=0
  (cd "$SCRATCH/dir" && COMSPEC="$SCRATCH/mark.sh" "$probe" "$1" "$2" >"$SCRATCH/out.bin" </dev/null) || rc=$?
}

for v in "1 0" "1 99"; do
  run $v
  [ "$rc" -eq 0 ] || fail "version $v: exit code $rc"
  [ ! -s "$SCRATCH/out.bin" ] || { od -c "$SCRATCH/out.bin" >&2; fail "version $v: output"; }
  [ ! -e "$SCRATCH/listed" ] || fail "version $v: the listing ran"
done

for v in "2 0" "2 9"; do
  run $v
  [ "$rc" -eq 0 ] || fail "version $v: exit code $rc"
  cmp "$SCRATCH/out.bin" <(printf '\r\nRequires DOS 2.10 or later\r\n') \
    || { od -c "$SCRATCH/out.bin" >&2; fail "version $v: message"; }
  [ ! -e "$SCRATCH/listed" ] || fail "version $v: the listing ran"
done

# 2.10 and later go on to the listing (which then finds no list file).
for v in "2 10" "3 30" "5 0"; do
  run $v
  [ -e "$SCRATCH/listed" ] || fail "version $v: the listing did not run"
  [ "$rc" -eq 53 ] || fail "version $v: exit code $rc, expected 53"
done
[ "$(ls "$SCRATCH/dir")" = "A.TXT" ] || fail "the directory changed"
echo ok
