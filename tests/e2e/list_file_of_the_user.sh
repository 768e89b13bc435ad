# labels: e2e
# A file named kovalin.map that is not the list file of an interrupted run (a user's
# own file) is neither overwritten nor deleted: the run refuses before listing, says
# why, and moves nothing. The cut-off list file of a run killed while it listed is
# still taken for what it is (see rebuild_interrupted).
. "$(dirname "$0")/../lib/common.sh"

for method in "" --move; do
  # A listing that names itself is the run's even where files it names were deleted
  # since (list_file_forms_interrupted); one that does not must name only entries that are there.
  for form in 'my notes\n' 'A.TXT\r\nB.TXT\r\nC.TXT\r\n' 'A.TXT\r\nB.TXT\r\nkovalin.map\r\n\r\n' \
              'A.TXT\r\nkovalin.map\r\nmy notes\n'; do
    dir="$SCRATCH/d$RANDOM" && mkdir "$dir" && cd "$dir"
    echo b >B.TXT; echo a >A.TXT
    printf "$form" >kovalin.map
    before="$(ls -li --time-style=full-iso; md5sum *)"
    rc=0; "$KOVALIN" --force $method >"$SCRATCH/out" 2>"$SCRATCH/err" </dev/null || rc=$?
    what="${method:-copy}, kovalin.map '$form'"
    [ "$rc" -eq 58 ] || fail "$what: exit $rc, not 58: $(cat "$SCRATCH/err")"
    grep -q 'kovalin.map here is not the list file of an interrupted run' "$SCRATCH/err" || fail "$what: no reason given"
    [ "$(ls -li --time-style=full-iso; md5sum *)" = "$before" ] || fail "$what: something changed"
    [ "$(printf "$form")" = "$(cat kovalin.map)" ] || fail "$what: kovalin.map changed"
  done
done
echo "ok: a user's kovalin.map is refused and kept"
