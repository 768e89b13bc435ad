#!/usr/bin/env bash
# labels: e2e
# Every C++ file of the tree opens with a comment on what it holds (after "#pragma once"
# in a header), so that a reader knows a file before reading its code.
source "$(dirname "$0")/../lib/common.sh"
need_cmd git
cd "$KOVALIN_SOURCE_DIR"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || skip "needs the source as a git checkout"
silent=()
while IFS= read -r -d '' f; do
  first="$(awk '$0 != "" && $0 != "#pragma once" { print; exit }' "$f")"
  [[ $first == //* ]] || silent+=("$f")
done < <(git ls-files -z -- '*.cpp' '*.h')
[ ${#silent[@]} -eq 0 ] || fail "open without a line on what they hold: ${silent[*]}"
echo "ok: every C++ file says what it holds"
