# labels: e2e
# The failure report on standard output, byte for byte, and the exit code that names
# the failure: an interpreter that cannot be started (5), one that writes no list file
# (53), and a list file that ends in blanks (62).
source "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"

# expect_report DIR MESSAGE CODE [COMSPEC]: runs kovalin in DIR with stdout to a file.
expect_report() {
  local dir="$1" message="$2" code="$3" comspec="$4" out="$SCRATCH/out.bin" rc=0
  (cd "$dir" && COMSPEC="$comspec" "$KOVALIN" --force >"$out" </dev/null) || rc=$?
  [ "$rc" -eq "$code" ] || fail "$message: exit code $rc, expected $code"
  local head
  head="$(printf '\r\n%s in module KOVALIN  at address ' "$message")"
  local size=$(( ${#head} + 9 + 2 ))
  [ "$(stat -c %s "$out")" -eq "$size" ] || { od -c "$out" >&2; fail "$message: report of the wrong length"; }
  cmp -n "${#head}" "$out" <(printf '%s' "$head") || { od -c "$out" >&2; fail "$message: report text differs"; }
  tail -c 2 "$out" | cmp - <(printf '\r\n') || fail "$message: report does not end in CR LF"
  local address
  address="$(head -c $((size - 2)) "$out" | tail -c 9)"
  [[ "$address" =~ ^[0-9A-F]{4}:[0-9A-F]{4}$ ]] || fail "$message: address '$address'"
  echo "$address"
}

mkdir "$SCRATCH/dir"
echo data >"$SCRATCH/dir/A.TXT"
touch -d '2001-02-03 04:05:06' "$SCRATCH/dir/A.TXT"
before="$(cd "$SCRATCH/dir" && stat -c '%n %s %Y' * | sort)"

# 5: the program COMSPEC names does not exist.
a5="$(expect_report "$SCRATCH/dir" "Illegal function call" 5 "$SCRATCH/no-such-interpreter")"

# 53: the interpreter runs but writes no list file.
cat >"$SCRATCH/silent.sh" <<'SH'
#!/bin/sh
exit 0
SH
chmod +x "$SCRATCH/silent.sh"
a53="$(expect_report "$SCRATCH/dir" "File not found" 53 "$SCRATCH/silent.sh")"

[ "$(cd "$SCRATCH/dir" && stat -c '%n %s %Y' * | sort)" = "$before" ] \
  || fail "a failed listing changed the directory"

# 62: a list file whose last line is followed by blanks. The fake interpreter checks
# that it was asked for exactly the listing command.
cat >"$SCRATCH/blanks.sh" <<'SH'
#!/bin/sh
[ "$1" = "/C" ] && [ "$2" = "dir *.* /B /A-D> kovalin.map" ] || { echo "asked for: $*" >&2; exit 1; }
printf 'A.TXT\r\n   ' >kovalin.map
SH
chmod +x "$SCRATCH/blanks.sh"
a62="$(expect_report "$SCRATCH/dir" "Input past end of file" 62 "$SCRATCH/blanks.sh")"
[ -f "$SCRATCH/dir/kovalin.map" ] || fail "the list file should be left as the run stopped"
[ ! -e "$SCRATCH/dir/zk_temp" ] || fail "a holding directory was made"

# Each failing statement has its own address.
[ "$a5" != "$a53" ] && [ "$a53" != "$a62" ] && [ "$a5" != "$a62" ] \
  || fail "addresses do not tell the failures apart: $a5 $a53 $a62"
echo "ok: $a5 $a53 $a62"
