# labels: e2e uml
# exFAT under the kernel's driver: a move between folders writes the file's new entry
# set, then deletes the old one. A power cut between the two writes leaves one file's
# set in both places, both on the same clusters. Dropping either entry would free the
# clusters the other still names (the next write could take them: the only copy
# lost). Made here as such a cut leaves it: a --move run killed after two files went
# into zk_temp (by copy: on this driver --move copies), then one held set copied back
# into the folder from the image's bytes, as an interrupted rename leaves it.
# The next run must touch nothing, name the file and ask for fsck.exfat -a (exit 72);
# after that repair, a run whose every commit fails deletes no held file (on this
# driver they come home by copy), and a clean run brings everything home: every file
# with its bytes, in order, fsck.exfat -n clean, as the desktop user on the card
# mounted for that user.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml exfat
need_cmd python3 strace sha256sum setpriv
ORDER="$TESTS_LIB/exfat_order.py"
img="$SCRATCH/card.img"
make_exfat_image "$img" 32

cat >"$SCRATCH/interrupt.sh" <<'EOF'
set -u
mkdir WORK && cd WORK || exit 9
for n in delta.mp3 alpha.mp3 charlie.mp3 bravo.mp3; do head -c 20000 /dev/urandom >"$n"; done
sha256sum -- * >"$SUMS"
sync
# Killed as it enters its third rename: two files are held in zk_temp.
. "$TESTS_LIB/faults.sh"
with_fault renameat2 SIGKILL 3 -- setpriv --reuid=1000 --regid=1000 --clear-groups \
  "$KOVALIN" --move >/dev/null 2>&1
exit 0
EOF
cat >"$SCRATCH/run.sh" <<'EOF'
cd WORK || exit 9
rc=0; setpriv --reuid=1000 --regid=1000 --clear-groups "$KOVALIN" --move >"$OUT.out" 2>"$OUT.err" || rc=$?
echo "$rc" >"$OUT.rc"
sha256sum -c --quiet "$SUMS" >"$OUT.sums" 2>&1 || echo "sums differ" >>"$OUT.sums"
EOF
# The run after the repair with every commit failing: held files come home by copy on
# this driver, and a held file is deleted only once its copy home (or its twin) is on
# the card. So every held file is still held with its bytes, each file is whole in the
# folder or in zk_temp, and the run says what stays.
cat >"$SCRATCH/failing.sh" <<'EOF'
cd WORK || exit 9
(cd zk_temp && for f in *; do [ -f "$f" ] && sha256sum -- "$f"; done) >"$OUT.held"
rc=0
. "$TESTS_LIB/faults.sh"
with_fault fsync,fdatasync,syncfs,sync_file_range EIO -- setpriv --reuid=1000 --regid=1000 --clear-groups \
  "$KOVALIN" --move >"$OUT.out" 2>"$OUT.err" || rc=$?
echo "$rc" >"$OUT.rc"
: >"$OUT.sums"
while read -r sum name; do
  for at in "$name" "zk_temp/$name"; do
    [ "$(sha256sum 2>/dev/null <"$at" | cut -d' ' -f1)" = "$sum" ] && continue 2
  done
  echo "$name is whole nowhere" >>"$OUT.sums"
done <"$SUMS"
[ -s "$OUT.held" ] || echo "nothing was held" >>"$OUT.sums"
(cd zk_temp && sha256sum -c --quiet "$OUT.held") >>"$OUT.sums" 2>&1 ||
  echo "a held file was deleted or changed" >>"$OUT.sums"
EOF
export KOVALIN SUMS="$SCRATCH/sums" OUT="$SCRATCH/run"
UML_PASS_ENV="KOVALIN SUMS OUT"
opts="uid=1000,gid=1000"

rc=0; uml_run "$img" exfat "$opts" "$SCRATCH/interrupt.sh" || rc=$?
[ "$rc" = 0 ] || fail "making the interrupted card: exit $rc"
# (--move copies on this driver: the third file's copy is held too, its source still home.)
held_now="$(python3 "$ORDER" "$img" WORK/zk_temp | grep -v "/$" | head -2)"
[ "$held_now" = $'alpha.mp3\nbravo.mp3' ] ||
  fail "the run was not stopped with two files held: $(python3 "$ORDER" "$img" WORK/zk_temp | tr '\n' '|')"

# The cut between the two writes: alpha's held set is in the folder as well.
python3 - "$img" <<'EOF'
import struct, sys
path = sys.argv[1]
d = bytearray(open(path, "rb").read())
sector = 1 << d[108]; cluster = sector << d[109]
heap = struct.unpack_from("<I", d, 88)[0] * sector
at = lambda c: heap + (c - 2) * cluster
def find(base, name):
    k = 0
    while d[base + 32 * k] != 0:
        if d[base + 32 * k] == 0x85:
            n = d[base + 32 * k + 1]
            raw = b"".join(bytes(d[base + 32 * (k + s) + 2: base + 32 * (k + s) + 32]) for s in range(2, n + 1))
            length = d[base + 32 * (k + 1) + 3]
            if raw[: 2 * length].decode("utf-16-le").lower() == name:
                return base + 32 * k, n, struct.unpack_from("<I", d, base + 32 * (k + 1) + 20)[0]
            k += 1 + n
        else:
            k += 1
    sys.exit("no " + name)
work = at(find(at(struct.unpack_from("<I", d, 96)[0]), "work")[2])
held = at(find(work, "zk_temp")[2])
entry, n, _ = find(held, "alpha.mp3")
k = 0
while d[work + 32 * k] != 0:
    k += 1
d[work + 32 * k: work + 32 * (k + 1 + n)] = d[entry: entry + 32 * (1 + n)]
open(path, "wb").write(d)
EOF
python3 "$ORDER" "$img" WORK | grep -qx alpha.mp3 || fail "the twin set was not made"
cp "$img" "$SCRATCH/cut.img"

# The run after the cut: nothing moves, the file is named, the repair is asked for.
rc=0; uml_run "$img" exfat "$opts" "$SCRATCH/run.sh" || rc=$?
[ "$rc" = 0 ] || fail "the run after the cut: the guest: exit $rc"
[ "$(cat "$OUT.rc")" = 72 ] || fail "the run after the cut: exit $(cat "$OUT.rc"), not 72: $(cat "$OUT.err")"
grep -q "^kovalin: zk_temp.alpha.mp3 is not taken for a complete copy: it and its twin are two entries of one file on the same clusters$" "$OUT.err" ||
  fail "the twin is not named: $(cat "$OUT.err")"
grep -q "run fsck.exfat -a on it while it is not mounted" "$OUT.err" || fail "fsck.exfat is not asked for: $(cat "$OUT.err")"
cmp -s <(python3 "$ORDER" "$SCRATCH/cut.img" WORK) <(python3 "$ORDER" "$img" WORK) || fail "the run moved something"
cmp -s <(python3 "$ORDER" "$SCRATCH/cut.img" WORK/zk_temp) <(python3 "$ORDER" "$img" WORK/zk_temp) ||
  fail "the run moved something in zk_temp"
echo "ok: the twin entries are left alone and the check is asked for"

# The repair truncates the second entry; then the run brings everything home.
fsck.exfat -a "$img" >"$SCRATCH/fsck-a" 2>&1 || true
fsck.exfat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "not clean after fsck.exfat -a: $(cat "$SCRATCH/fsck")"
rc=0; uml_run "$img" exfat "$opts" "$SCRATCH/failing.sh" || rc=$?
[ "$rc" = 0 ] || fail "the run with failing commits: the guest: exit $rc"
[ "$(cat "$OUT.rc")" != 0 ] || fail "the run with failing commits ended 0: $(cat "$OUT.err")"
[ ! -s "$OUT.sums" ] || fail "failing commits lost a file: $(cat "$OUT.sums"); $(cat "$OUT.err")"
grep -q 'zk_temp.*stays in the holding directory' "$OUT.err" ||
  fail "the run with failing commits names no held file: $(cat "$OUT.err")"
fsck.exfat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "fsck.exfat -n after failing commits: $(cat "$SCRATCH/fsck")"
echo "ok: no held file is deleted while its copy home cannot be committed"
rc=0; uml_run "$img" exfat "$opts" "$SCRATCH/run.sh" || rc=$?
[ "$rc" = 0 ] && [ "$(cat "$OUT.rc")" = 0 ] || fail "the run after the repair: exit $(cat "$OUT.rc"): $(cat "$OUT.err")"
[ ! -s "$OUT.sums" ] || fail "a file lost its bytes: $(cat "$OUT.sums")"
[ "$(python3 "$ORDER" "$img" WORK)" = $'alpha.mp3\nbravo.mp3\ncharlie.mp3\ndelta.mp3' ] ||
  fail "not home in order: $(python3 "$ORDER" "$img" WORK | tr '\n' '|')"
fsck.exfat -n "$img" >"$SCRATCH/fsck" 2>&1 || fail "fsck.exfat -n after the run: $(cat "$SCRATCH/fsck")"
echo "ok: after the repair every file is home with its bytes, in order"
echo PASS
