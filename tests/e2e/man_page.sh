# labels: e2e
# The manual page: it names exactly the options of --help (each in its own .TP block
# under OPTIONS) and the exit codes --help lists, and man renders it without a warning.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/options.sh"
need_cmd man groff
: "${KOVALIN_BUILD_DIR:?set by CTest: the build folder}"
page="$KOVALIN_BUILD_DIR/man/kovalin.1"
[ -f "$page" ] || fail "no $page"

# section NAME: the page's lines from ".SH NAME" to the next ".SH".
section() { awk -v name=".SH $1" '$0 == name { on = 1; next } /^\.SH / { on = 0 } on' "$page"; }

# The line after each .TP of OPTIONS names the options: ".B \-\-move",
# ".BR \-h \", \" \-\-help", ".BI \-\-order= KEY".
man_options() {
  section OPTIONS | awk 'prev == ".TP" { print } { prev = $0 }' |
    sed -E 's/^\.[BIR]+ //; s/\\-/-/g; s/"//g' | tr ',' '\n' |
    sed -E 's/^ +//; s/[= ].*//' | grep . | sort -u
}
man_exit_codes() {
  section "EXIT STATUS" | awk 'prev == ".TP" { print } { prev = $0 }' |
    sed -nE 's/^\.B ([0-9]+)$/\1/p' | sort -un
}

[ -n "$(help_options)" ] || fail "no options read from --help"
diff <(help_options) <(man_options) >"$SCRATCH/options.diff" ||
  fail "--help (<) and the manual (>) name different options: $(cat "$SCRATCH/options.diff")"
diff <(help_exit_codes) <(man_exit_codes) >"$SCRATCH/codes.diff" ||
  fail "--help (<) and the manual (>) name different exit codes: $(cat "$SCRATCH/codes.diff")"

# groff's own check, then man as a user runs it (man -l passes --warnings to groff).
groff -ww -man -Tutf8 -z "$page" 2>"$SCRATCH/groff.err"
[ ! -s "$SCRATCH/groff.err" ] || fail "groff warns: $(cat "$SCRATCH/groff.err")"
MANWIDTH=80 man --warnings -l "$page" >"$SCRATCH/page.txt" 2>"$SCRATCH/man.err"
[ ! -s "$SCRATCH/man.err" ] || fail "man warns: $(cat "$SCRATCH/man.err")"
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES; do
  grep -qx "$heading" "$SCRATCH/page.txt" || fail "the rendered page has no $heading section"
done
grep -q "kovalin $("$KOVALIN" --version | sed 's/^kovalin //')" "$SCRATCH/page.txt" ||
  fail "the page does not carry the program's version"
echo "ok"
