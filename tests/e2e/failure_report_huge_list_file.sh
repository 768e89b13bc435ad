# labels: e2e
# A command interpreter that writes a list file of 1 GiB (a hostile one, or one gone
# wrong) ends the run as soon as the reader knows: 14 "Out of string space" for an item
# past 32,767 characters, 9 "Subscript out of range" past 1000 names. The list file is
# read as it comes, never held whole, so both are quick. Nothing is moved.
source "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"

dir="$SCRATCH/dir"
mkdir "$dir"
echo data >"$dir/A.TXT"
# The stand-in writes the head given in HEAD and makes the file 1 GiB with a sparse
# tail of NULs (kept inside a quoted item, dropped elsewhere).
cat >"$SCRATCH/lister.sh" <<'SH'
#!/bin/sh
case "$2" in
  dir*) printf '%b' "$HEAD" >kovalin.map && truncate -s 1G kovalin.map ;;
  md*) mkdir zk_temp ;;
  deltree*) rm -rf zk_temp ;;
esac
SH
chmod +x "$SCRATCH/lister.sh"
export COMSPEC="$SCRATCH/lister.sh"

names="$(for i in $(seq 1 1001); do printf 'F%d.TXT\\r\\n' "$i"; done)"
while IFS='|' read -r what head code message; do
  # What the last case's interpreter left is no list file, and a run refuses to
  # overwrite it: each case starts without one.
  rm -f "$dir/kovalin.map"
  rc=0
  (cd "$dir" && HEAD="$head" timeout 60 "$KOVALIN" --force >"$SCRATCH/out.bin" 2>"$SCRATCH/err" </dev/null) || rc=$?
  [ "$rc" -eq "$code" ] || { od -c "$SCRATCH/out.bin" | head >&2; cat "$SCRATCH/err" >&2; fail "$what: exit code $rc, expected $code"; }
  grep -q "^${message} in module KOVALIN  at address [0-9A-F]\{4\}:[0-9A-F]\{4\}"$'\r$' "$SCRATCH/out.bin" \
    || { od -c "$SCRATCH/out.bin" | head >&2; fail "$what: no report"; }
  # The list file may go or stay; nothing else changes.
  [ "$(ls "$dir" | grep -vx kovalin.map)" = A.TXT ] || fail "$what: the directory changed: $(ls "$dir")"
  [ "$(cat "$dir/A.TXT")" = data ] || fail "$what: A.TXT changed"
done <<CASES
an open quote and 1 GiB of NULs|"A.TXT|14|Out of string space
1001 names and 1 GiB of NULs|$names|9|Subscript out of range
CASES
echo ok
