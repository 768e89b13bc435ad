#!/usr/bin/env bash
# labels: e2e
# Every C++ file of the tree is as clang-format leaves it under the repository's
# .clang-format, so that a change shows only what it changes.
source "$(dirname "$0")/../lib/common.sh"
need_cmd clang-format git
cd "$KOVALIN_SOURCE_DIR"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || skip "needs the source as a git checkout"
drift=()
while IFS= read -r -d '' f; do
  clang-format --style=file "$f" | cmp -s - "$f" || drift+=("$f")
done < <(git ls-files -z -- '*.cpp' '*.h')
[ ${#drift[@]} -eq 0 ] || fail "not formatted (run clang-format -i): ${drift[*]}"
echo "ok: every C++ file formatted"
