# labels: e2e root
# The Debian package as the README makes and installs it, on the release build that
# tests/install/release_build.sh made: lintian (every check, pedantic ones too) finds
# nothing to say, the files are exactly the expected ones, dependencies come from
# dpkg-shlibdeps, the version is the changelog's; dpkg -i, the installed kovalin's
# --version and manual, an ordering of a btrfs loop directory with it, and dpkg --purge
# leaving nothing behind.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/readme.sh"
. "$TESTS_LIB/volumes.sh"
need_root
need_cmd dpkg dpkg-deb dpkg-shlibdeps cpack man flock lintian setpriv zsh fish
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
add_cleanup "dpkg --purge kovalin >/dev/null 2>&1"
(cd "$src" && eval "${commands//sudo /}") >"$SCRATCH/install.log" 2>&1 ||
  { cat "$SCRATCH/install.log" >&2; fail "the README's package commands failed"; }
deb="$(ls "$src"/release/kovalin_*.deb)"

# lintian warns when it runs as root, so an ordinary user runs it on a copy it can read.
cp "$deb" "$SCRATCH/kovalin.deb"
chmod 755 "$SCRATCH"
chmod 644 "$SCRATCH/kovalin.deb"
(cd / && setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/tmp TMPDIR=/tmp \
  lintian -EvIL +pedantic "$SCRATCH/kovalin.deb") >"$SCRATCH/lintian" 2>&1 ||
  fail "lintian failed: $(cat "$SCRATCH/lintian")"
[ ! -s "$SCRATCH/lintian" ] || fail "lintian has something to say: $(cat "$SCRATCH/lintian")"

# What the package holds, as dpkg -c lists it: paths, then owners and modes.
dpkg-deb -c "$deb" >"$SCRATCH/contents"
awk '{ print $6 }' "$SCRATCH/contents" | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort >"$SCRATCH/listing"
diff "$SCRATCH/listing" - >"$SCRATCH/listing.diff" <<'EOF' ||
/usr
/usr/bin
/usr/bin/kovalin
/usr/libexec
/usr/libexec/kovalin
/usr/libexec/kovalin/kovalin-text.so
/usr/libexec/kovalin/kovalin-udisks.so
/usr/libexec/kovalin/kvcommand
/usr/share
/usr/share/bash-completion
/usr/share/bash-completion/completions
/usr/share/bash-completion/completions/kovalin
/usr/share/doc
/usr/share/doc/kovalin
/usr/share/doc/kovalin/README.md
/usr/share/doc/kovalin/changelog.gz
/usr/share/doc/kovalin/copyright
/usr/share/fish
/usr/share/fish/vendor_completions.d
/usr/share/fish/vendor_completions.d/kovalin.fish
/usr/share/lintian
/usr/share/lintian/overrides
/usr/share/lintian/overrides/kovalin
/usr/share/man
/usr/share/man/man1
/usr/share/man/man1/kovalin.1.gz
/usr/share/zsh
/usr/share/zsh/vendor-completions
/usr/share/zsh/vendor-completions/_kovalin
EOF
  fail "the package's files (< package, > expected): $(cat "$SCRATCH/listing.diff")"
! awk '$2 != "root/root"' "$SCRATCH/contents" | grep . || fail "files not owned by root"
[ "$(dpkg-deb -f "$deb" Version)" = "$(zcat "$src/release/packaging/changelog.gz" | sed -n '1s/^kovalin (\([^)]*\)).*/\1/p')" ] ||
  fail "the package's version is not the changelog's newest"
depends="$(dpkg-deb -f "$deb" Depends)"
# ICU collates, TagLib reads tags: dpkg-shlibdeps finds both.
for lib in libc6 'libstdc\+\+6' libgcc-s1 'libicu[0-9]+' 'libtag[0-9a-z-]*'; do
  grep -Eq "\b$lib \(>= " <<<"$depends" || fail "Depends lacks a versioned $lib: $depends"
done

dpkg -L kovalin | grep -vx '/\.' | sort | diff "$SCRATCH/listing" - >"$SCRATCH/files.diff" ||
  fail "dpkg -L differs from the package's listing: $(cat "$SCRATCH/files.diff")"
[ "$(/usr/bin/kovalin --version)" = "$("$KOVALIN" --version)" ] || fail "the installed --version differs"
[ "$(man -w kovalin)" = /usr/share/man/man1/kovalin.1.gz ] || fail "man finds no kovalin page: $(man -w kovalin 2>&1)"
# Each shell finds its completion where the package put it, with nothing configured.
[ "$(HOME="$SCRATCH" fish -c 'complete -C "kovalin --mo"' | cut -f1)" = --move ] || fail "fish does not find the completion"
[ "$(zsh -f "$TESTS_LIB/zsh_complete.zsh" "" / "kovalin --mo")" = --move ] || fail "zsh does not find the completion"

for n in "07 Seventh.mp3" "03 Third.mp3" "cover.jpg" "01 First.mp3" "10 Tenth.mp3"; do
  echo "$n" >"$dir/$n"
done
(cd "$dir" && env -u COMSPEC /usr/bin/kovalin </dev/null >"$SCRATCH/run.out" 2>&1) ||
  fail "the installed kovalin failed: $(cat "$SCRATCH/run.out")"
[ "$("$KOVALIN" --list "$dir" | tr '\n' '|')" = "01 First.mp3|03 Third.mp3|07 Seventh.mp3|10 Tenth.mp3|cover.jpg|" ] ||
  fail "not ordered: $("$KOVALIN" --list "$dir")"
# The natural order, through the installed text module.
[ "$(/usr/bin/kovalin --dry-run --order=natural "$dir" 2>&1 | head -1)" = "01 First.mp3" ] ||
  fail "the installed kovalin does not collate: $(/usr/bin/kovalin --dry-run --order=natural "$dir" 2>&1)"

dpkg --purge kovalin >/dev/null
! dpkg-query -W kovalin >/dev/null 2>&1 || fail "dpkg still knows kovalin after the purge"
# Directories that other packages share may stay; nothing of kovalin's own does.
while read -r f; do
  [ -d "$f" ] && [ "${f##*/}" != kovalin ] && continue
  [ ! -e "$f" ] || fail "$f is left after dpkg --purge"
done <"$SCRATCH/listing"
echo "ok"
