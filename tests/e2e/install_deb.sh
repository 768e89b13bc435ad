# labels: e2e root
# The Debian package as the README makes and installs it, on the release build that
# tests/install/release_build.sh made: dependencies from dpkg-shlibdeps, dpkg -i, the
# installed kovalin's --version and manual, an ordering of a btrfs loop directory with
# it, and dpkg -r leaving nothing behind.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/readme.sh"
. "$TESTS_LIB/volumes.sh"
need_root
need_cmd dpkg dpkg-deb dpkg-shlibdeps cpack man flock
# One package test on this machine at a time (other build trees run it too): dpkg takes
# one caller, and each test installs and removes the same package.
exec 9>/tmp/kovalin-package-test.lock
flock -w 600 9 || fail "another package test held the lock for 10 minutes"
src="$KOVALIN_BUILD_DIR/release-check/src"
[ -x "$src/release/bin/kovalin" ] || fail "no release build in $src (the setup test makes it)"
if dpkg-query -W -f='${Status}' kovalin 2>/dev/null | grep -q "install ok installed"; then
  skip "a kovalin package is installed on this machine already; this test would remove it"
fi
with_btrfs_loop dir

# As root the README's sudo is the command itself.
commands="$(readme_block Install 2)"
add_cleanup "dpkg -r kovalin >/dev/null 2>&1"
(cd "$src" && eval "${commands//sudo /}") >"$SCRATCH/install.log" 2>&1 ||
  { cat "$SCRATCH/install.log" >&2; fail "the README's package commands failed"; }

deb="$(ls "$src"/release/kovalin_*.deb)"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libc6 libstdc++6 libgcc-s1; do
  grep -q "\b$lib (>= " <<<"$depends" || fail "Depends lacks a versioned $lib: $depends"
done
dpkg -L kovalin >"$SCRATCH/files"
for f in /usr/bin/kovalin /usr/libexec/kovalin/kvcommand /usr/share/man/man1/kovalin.1 \
  /usr/share/bash-completion/completions/kovalin /usr/share/doc/kovalin/LICENSE; do
  grep -qx "$f" "$SCRATCH/files" || fail "the package lacks $f"
done
[ "$(/usr/bin/kovalin --version)" = "$("$KOVALIN" --version)" ] || fail "the installed --version differs"
[ "$(man -w kovalin)" = /usr/share/man/man1/kovalin.1 ] || fail "man finds no kovalin page: $(man -w kovalin 2>&1)"

for n in "07 Seventh.mp3" "03 Third.mp3" "cover.jpg" "01 First.mp3" "10 Tenth.mp3"; do
  echo "$n" >"$dir/$n"
done
(cd "$dir" && env -u COMSPEC /usr/bin/kovalin </dev/null >"$SCRATCH/run.out" 2>&1) ||
  fail "the installed kovalin failed: $(cat "$SCRATCH/run.out")"
[ "$("$KOVALIN" --list "$dir" | tr '\n' '|')" = "01 First.mp3|03 Third.mp3|07 Seventh.mp3|10 Tenth.mp3|cover.jpg|" ] ||
  fail "not ordered: $("$KOVALIN" --list "$dir")"

dpkg -r kovalin >/dev/null
! dpkg-query -W -f='${Status}' kovalin 2>/dev/null | grep -q "install ok installed" || fail "still installed"
for f in /usr/bin/kovalin /usr/libexec/kovalin /usr/share/man/man1/kovalin.1 /usr/share/doc/kovalin; do
  [ ! -e "$f" ] || fail "$f is left after dpkg -r"
done
echo "ok"
