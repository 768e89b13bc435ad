# labels: e2e
# `cmake --install` as the README gives it, on the release build that
# tests/install/release_build.sh made: the FHS layout with nothing else, stripped
# programs, the interpreter off the PATH, and an installed kovalin that orders a
# directory through the installed kvcommand, under any prefix, staged with DESTDIR
# and moved elsewhere afterwards.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/readme.sh"
need_cmd strace readelf
src="$KOVALIN_BUILD_DIR/release-check/src"
[ -x "$src/release/bin/kovalin" ] || fail "no release build in $src (the setup test makes it)"

mapfile -t commands < <(readme_block Install 3)
[ "${#commands[@]}" -eq 2 ] || fail "expected two install commands in the README, got: ${commands[*]}"

# installs_as ROOT PREFIX: the files under ROOT are exactly an install under PREFIX.
installs_as() {
  local root="$1" prefix="$2" f
  diff <(cd "$root" && find . -type f | sed 's|^\./|/|' | sort) <(sort <<EOF2
$prefix/bin/kovalin
$prefix/libexec/kovalin/kovalin-text.so
$prefix/libexec/kovalin/kovalin-udisks.so
$prefix/libexec/kovalin/kvcommand
$prefix/share/bash-completion/completions/kovalin
$prefix/share/fish/vendor_completions.d/kovalin.fish
$prefix/share/zsh/vendor-completions/_kovalin
$prefix/share/doc/kovalin/README.md
$prefix/share/doc/kovalin/changelog.gz
$prefix/share/doc/kovalin/copyright
$prefix/share/man/man1/kovalin.1.gz
EOF2
) || fail "the install under $prefix is not the expected layout (< installed, > expected)"
  for f in bin/kovalin libexec/kovalin/kvcommand libexec/kovalin/kovalin-text.so libexec/kovalin/kovalin-udisks.so; do
    ! readelf -S "$root$prefix/$f" | grep -q '\.symtab' || fail "$prefix/$f is not stripped"
    ! readelf -S "$root$prefix/$f" | grep -q '\.debug_info' || fail "$prefix/$f has debug info"
  done
}

# orders_with BIN LIBEXEC: the installed kovalin orders a scratch folder, and the only
# interpreter it starts is the installed one.
orders_with() {
  local bin="$1" interpreter="$2" dir="$SCRATCH/work.$RANDOM" n
  mkdir "$dir"
  for n in c.txt a.txt b.txt; do echo "$n" >"$dir/$n"; done
  # --force: the scratch folder's file system may keep an order of its own.
  (cd "$dir" && forced_ok . env -u COMSPEC strace -f -qq -e trace=execve -o "$SCRATCH/exec.log" "$bin" --force \
    </dev/null >"$SCRATCH/run.out" 2>"$SCRATCH/run.err") ||
    fail "$bin failed: $(cat "$SCRATCH/run.out" "$SCRATCH/run.err")"
  grep -E 'execve\("[^"]*kvcommand"' "$SCRATCH/exec.log" >"$SCRATCH/started" ||
    fail "$bin started no interpreter"
  ! grep -vF "execve(\"$interpreter\"" "$SCRATCH/started" ||
    fail "$bin started another interpreter than $interpreter"
  [ "$(ls "$dir" | tr '\n' ' ')" = "a.txt b.txt c.txt " ] || fail "files changed: $(ls "$dir")"
  [ "$(cat "$dir/b.txt")" = b.txt ] || fail "b.txt lost its bytes"
  # The natural order loads the installed text module, and no other.
  (cd "$dir" && strace -f -qq -e trace=openat -o "$SCRATCH/open.log" "$bin" --dry-run --force --order=natural \
    </dev/null >"$SCRATCH/run.out" 2>"$SCRATCH/run.err") ||
    fail "$bin --order=natural failed: $(cat "$SCRATCH/run.out" "$SCRATCH/run.err")"
  grep -F "${bin%/kovalin}/../libexec/kovalin/kovalin-text.so" "$SCRATCH/open.log" | grep -vq ENOENT ||
    fail "$bin --order=natural did not load its own text module"
}

cd "$src"
# For everyone (sudo and the prefix /usr/local), staged under DESTDIR as packagers do.
system="${commands[0]#sudo }"
[ "$system" != "${commands[0]}" ] || fail "the first install command is not the sudo one"
(export DESTDIR="$SCRATCH/stage"; eval "$system") >/dev/null
installs_as "$SCRATCH/stage" /usr/local
# The staged tree works where it is and after it is moved: the way from kovalin to its
# interpreter and its text module is relative.
orders_with "$SCRATCH/stage/usr/local/bin/kovalin" \
  "$SCRATCH/stage/usr/local/bin/../libexec/kovalin/kvcommand"
mv "$SCRATCH/stage/usr/local" "$SCRATCH/elsewhere"
orders_with "$SCRATCH/elsewhere/bin/kovalin" "$SCRATCH/elsewhere/bin/../libexec/kovalin/kvcommand"
"$SCRATCH/elsewhere/bin/kovalin" --version | grep -qx "kovalin [0-9.]*" || fail "--version"
# The text module moved away: the natural order says so in one line and touches nothing;
# the run with no options needs no module.
mv "$SCRATCH/elsewhere/libexec/kovalin/kovalin-text.so" "$SCRATCH/module-aside.so"
mkdir "$SCRATCH/nomodule" && echo b >"$SCRATCH/nomodule/b" && echo a >"$SCRATCH/nomodule/a"
rc=0
env -u COMSPEC "$SCRATCH/elsewhere/bin/kovalin" --order=natural --force "$SCRATCH/nomodule" </dev/null \
  >"$SCRATCH/run.out" 2>"$SCRATCH/run.err" || rc=$?
[ "$rc" = 53 ] && [ "$(wc -l <"$SCRATCH/run.err")" = 1 ] &&
  grep -q "^kovalin: the text module '.*/kovalin-text.so' is missing" "$SCRATCH/run.err" ||
  fail "without its module the natural order gave $rc: $(cat "$SCRATCH/run.out" "$SCRATCH/run.err")"
[ "$(ls -A "$SCRATCH/nomodule" | tr '\n' ' ')" = "a b " ] || fail "the failed run left: $(ls -A "$SCRATCH/nomodule")"
forced_ok "$SCRATCH/nomodule" env -u COMSPEC "$SCRATCH/elsewhere/bin/kovalin" --force "$SCRATCH/nomodule" </dev/null >/dev/null 2>&1 ||
  fail "without its module the run with no options failed"
mv "$SCRATCH/module-aside.so" "$SCRATCH/elsewhere/libexec/kovalin/kovalin-text.so"

# For oneself, under ~/.local.
mkdir "$SCRATCH/home"
(export HOME="$SCRATCH/home"; eval "${commands[1]}") >/dev/null
installs_as "$SCRATCH/home" "/.local"
orders_with "$SCRATCH/home/.local/bin/kovalin" "$SCRATCH/home/.local/bin/../libexec/kovalin/kvcommand"
echo "ok"
