# Builds kovalin for use as a new user would, from a fresh copy of the source tree with
# the README's Install commands, into $KOVALIN_BUILD_DIR/release-check. The install
# and package tests use that build. It must need nothing but the compiler and CMake:
# no GoogleTest, and a release build without asking.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/readme.sh"
: "${KOVALIN_BUILD_DIR:?set by CTest: the build folder}"

out="$KOVALIN_BUILD_DIR/release-check"
rm -rf "$out"
mkdir -p "$out/src"
# The tree as a clone of it holds it: tracked and new files, no build folders.
(cd "$KOVALIN_SOURCE_DIR" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
  tar --null -T - -cf -) | tar -C "$out/src" -xf -
[ -f "$out/src/CMakeLists.txt" ] || fail "the source tree could not be copied"

cd "$out/src"
commands="$(readme_block Install 1)"
echo "$commands"
eval "$commands" >"$out/build.log" 2>&1 || { tail -20 "$out/build.log" >&2; fail "the README's build commands failed"; }

cache="$out/src/release/CMakeCache.txt"
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" || fail "a configure without a build type is not a release build"
grep -qx 'BUILD_TESTING:BOOL=OFF' "$cache" || fail "tests are built without being asked for"
! grep -q '^GTest_DIR:' "$cache" || fail "the build looked for GoogleTest"
[ -x release/bin/kovalin ] && [ -x release/libexec/kovalin/kvcommand ] ||
  fail "no release/bin/kovalin and release/libexec/kovalin/kvcommand"

# The same configure with GoogleTest made unfindable still succeeds.
cmake -S . -B "$out/no-gtest" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$out/no-gtest.log" 2>&1 ||
  { tail -20 "$out/no-gtest.log" >&2; fail "configuring needs GoogleTest"; }
rm -rf "$out/no-gtest"
echo "release build ready in $out/src/release"
