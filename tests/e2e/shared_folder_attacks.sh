# labels: e2e root
# A shared sticky folder (mode 1777), two unprivileged users made by the test: a
# victim who orders the folder and an attacker who prepares it first. Nothing of the
# victim's is moved into, replaced from or dropped for the attacker's files, and
# nothing of the attacker's is moved or changed:
# - a planted zk_temp: the run refuses and moves nothing;
# - a planted kovalin.map: the run refuses, the file stays;
# - a planted "longer twin" of a file that the victim's interrupted run holds: the
#   victim's file stays in zk_temp, named; the attacker's stays as it was;
# - the attacker's own files in the folder keep their places, untouched;
# - zk_temp is the victim's alone (mode 0700).
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/faults.sh"
need_root
need_cmd setpriv useradd userdel strace

victim=kvvictim attacker=kvattacker
for u in "$victim" "$attacker"; do
  id "$u" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$u" >/dev/null 2>&1 \
    || skip "cannot create the user $u"
done
add_cleanup "userdel $victim >/dev/null 2>&1; userdel $attacker >/dev/null 2>&1"
as() {
  local user="$1"; shift
  setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups "$@"
}
chmod 755 "$SCRATCH"
as "$victim" test -x "$KOVALIN" || skip "the build is not reachable for other users"

shared="$SCRATCH/shared"
fresh() {
  rm -rf "$shared" && mkdir -m 1777 "$shared"
  as "$victim" sh -c "cd '$shared' && umask 022 && echo victim-b >B.TXT && echo victim-a >A.TXT && echo victim-v >V.TXT"
}
state() { (cd "$shared" && ls -lnR --time-style=full-iso && find . -type f -exec md5sum {} + | sort); }
run_victim() {
  rc=0
  as "$victim" sh -c "cd '$shared' && exec '$KOVALIN' --force $*" >"$SCRATCH/out" 2>"$SCRATCH/err" </dev/null || rc=$?
}

for method in "" --move; do
  what="${method:-copy}"

  fresh
  as "$attacker" mkdir -m 777 "$shared/zk_temp"
  before="$(state)"
  run_victim $method
  [ "$rc" -eq 58 ] || fail "$what, planted zk_temp: exit $rc: $(cat "$SCRATCH/err")"
  grep -q 'zk_temp here belongs to another user' "$SCRATCH/err" || fail "$what, planted zk_temp: no reason given"
  [ "$(state)" = "$before" ] || fail "$what, planted zk_temp: something changed"

  fresh
  as "$attacker" sh -c "printf 'A.TXT\r\nB.TXT\r\nV.TXT\r\nkovalin.map\r\n' >'$shared/kovalin.map'"
  before="$(state)"
  run_victim $method
  [ "$rc" -eq 58 ] || fail "$what, planted kovalin.map: exit $rc: $(cat "$SCRATCH/err")"
  grep -q 'kovalin.map here belongs to another user' "$SCRATCH/err" || fail "$what, planted kovalin.map: no reason given"
  [ "$(state)" = "$before" ] || fail "$what, planted kovalin.map: something changed"

  # The victim's run was interrupted with V.TXT held; the attacker plants a longer V.TXT.
  fresh
  as "$victim" sh -c "cd '$shared' && mkdir -m 700 zk_temp && mv V.TXT zk_temp/ && printf 'A.TXT\r\nB.TXT\r\nV.TXT\r\nkovalin.map\r\n' >kovalin.map"
  as "$attacker" sh -c "cd '$shared' && { echo victim-v; echo attacker; } >V.TXT && echo attacker-c >C.TXT"
  attacker_before="$(cd "$shared" && ls -lin --time-style=full-iso V.TXT C.TXT && md5sum V.TXT C.TXT)"
  run_victim $method
  [ "$rc" -eq 1 ] || fail "$what, planted twin: exit $rc: $(cat "$SCRATCH/err")"
  [ "$(cat "$shared/zk_temp/V.TXT")" = victim-v ] || fail "$what, planted twin: the victim's V.TXT is gone"
  grep -q 'zk_temp\\V.TXT stays in the holding directory: a file of another user has its name here' "$SCRATCH/err" \
    || fail "$what, planted twin: the held file is not named: $(cat "$SCRATCH/err")"
  grep -q 'C.TXT keeps its place: it belongs to another user' "$SCRATCH/err" \
    || fail "$what, planted twin: the attacker's file is not named: $(cat "$SCRATCH/err")"
  [ "$(cd "$shared" && ls -lin --time-style=full-iso V.TXT C.TXT && md5sum V.TXT C.TXT)" = "$attacker_before" ] \
    || fail "$what, planted twin: the attacker's files changed"
  [ "$(stat -c '%a %U' "$shared/zk_temp")" = "700 $victim" ] || fail "$what: zk_temp is $(stat -c '%a %U' "$shared/zk_temp")"
  for f in A B; do [ "$(cat "$shared/$f.TXT")" = "victim-$(echo $f | tr AB ab)" ] || fail "$what: $f.TXT changed"; done
  [ "$(stat -c %U "$shared/A.TXT")" = "$victim" ] || fail "$what: A.TXT is no longer the victim's"
done

# zk_temp is private to the user whatever the umask: a run killed at its first rename
# leaves it as it made it.
fresh
as "$victim" bash -c ". '$TESTS_LIB/faults.sh' && cd '$shared' && umask 000 &&
  with_fault --own --exec renameat2,rename,renameat SIGKILL 1 -- '$KOVALIN' --force --move" >/dev/null 2>&1 </dev/null || true
[ "$(stat -c '%a %U' "$shared/zk_temp")" = "700 $victim" ] || fail "a fresh zk_temp is $(stat -c '%a %U' "$shared/zk_temp" 2>&1)"
echo "ok: the shared-folder attacks take nothing of the victim's"
