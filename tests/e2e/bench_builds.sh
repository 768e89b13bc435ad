#!/usr/bin/env bash
# labels: e2e
# The benchmark's programs build against this build's libraries, every one of them
# (a program whose libraries are missing is left out quietly), and the floor moves a
# folder's files out and back.
. "$(dirname "$0")/../lib/common.sh"
need_cmd cmake
: "${KOVALIN_BUILD_DIR:?set by CTest}" "${KOVALIN_SOURCE_DIR:?set by CTest}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
tools="$SCRATCH/bench-tools"
cmake -S "$KOVALIN_SOURCE_DIR/bench" -B "$tools" -DKOVALIN_BUILD_DIR="$KOVALIN_BUILD_DIR" \
  -DCMAKE_CXX_FLAGS=-Werror "${launcher[@]}" >"$SCRATCH/configure.log" 2>&1 ||
  { cat "$SCRATCH/configure.log" >&2; fail "the bench does not configure"; }
cmake --build "$tools" -j4 >"$SCRATCH/build.log" 2>&1 ||
  { grep -E 'error|undefined' "$SCRATCH/build.log" | head -20 >&2; fail "the bench does not build"; }
for program in floor bench_tool sort_bench order_bench list_bench; do
  [ -x "$tools/$program" ] || fail "$program was not built"
done

dir="$SCRATCH/files"
mkdir "$dir"
for n in c a b; do echo "$n" >"$dir/$n.txt"; done
for method in "copy --rw" rename; do
  # shellcheck disable=SC2086
  "$tools/floor" $method "$dir" || fail "floor $method failed"
  [ "$(cd "$dir" && cat a.txt b.txt c.txt | tr -d '\n')" = abc ] || fail "floor $method lost a file"
  [ ! -e "$dir/zk_temp" ] || fail "floor $method left its holding folder"
done
