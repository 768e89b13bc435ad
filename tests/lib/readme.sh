# The README's commands, for tests that run them as a user would. Source after
# tests/lib/common.sh.
#
# readme_block HEADING N
#     Prints the lines of the Nth ```sh block (1-based) under the README's
#     "## HEADING", up to the next "## " heading. Fails the test when there is none.
#     An empty HEADING names the README's first screen, before its first "## " heading.

README="$KOVALIN_SOURCE_DIR/README.md"

readme_block() {
  local heading="$1" n="$2" text
  text="$(awk -v heading="## $heading" -v n="$n" '
    NR == 1 && heading == "## " { inside = 1 }
    $0 == heading { inside = 1; next }
    inside && /^## / { exit }
    inside && /^```sh$/ { block++; if (block == n) { taking = 1 }; next }
    inside && /^```$/ { if (taking) exit; next }
    taking { print }
  ' "$README")"
  [ -n "$text" ] || fail "README.md has no sh block $n under \"## $heading\""
  printf '%s\n' "$text"
}
