# labels: e2e root
# kovalin's own options take more names than the original's table of 1000: --move
# orders 1500 files, --order=time orders by modification time (finer than the DOS
# stamp), --reverse turns it round, and --list shows what is on disk; on btrfs, whose
# readdir follows the order in which entries were made.
source "$KOVALIN_SOURCE_DIR/tests/lib/common.sh"
source "$KOVALIN_SOURCE_DIR/tests/lib/volumes.sh"

need_loop
with_btrfs_loop MNT 256

# 1500 names made in a shuffled order; --move puts them in name order.
mkdir "$MNT/many"
seq -f 'n%05g.dat' 1 1500 | shuf --random-source=<(yes) | while read -r n; do : >"$MNT/many/$n"; done
rc=0
"$KOVALIN" --move "$MNT/many" >/dev/null 2>"$SCRATCH/err" </dev/null || rc=$?
[ "$rc" -eq 0 ] || { cat "$SCRATCH/err" >&2; fail "--move on 1500 names exited $rc"; }
[ "$(ls -f "$MNT/many" | grep -v '^\.\.\?$')" = "$(seq -f 'n%05g.dat' 1 1500)" ] || fail "1500 names are not in order"

# Three files whose dates run against their names, two of them within one DOS
# two-second step; ties fall to the natural order.
mkdir "$MNT/time"
for n in a b c d; do echo "$n" >"$MNT/time/$n.jpg"; done
touch -d '2022-01-01 10:00:00.700' "$MNT/time/a.jpg"
touch -d '2022-01-01 10:00:00.300' "$MNT/time/b.jpg"
touch -d '2020-05-05 08:00:00' "$MNT/time/c.jpg" "$MNT/time/d.jpg"
"$KOVALIN" --move --order=time "$MNT/time" >/dev/null 2>"$SCRATCH/err" </dev/null || { cat "$SCRATCH/err" >&2; fail "--order=time failed"; }
[ "$("$KOVALIN" --list "$MNT/time" | tr '\n' ' ')" = "c.jpg d.jpg b.jpg a.jpg " ] || fail "--order=time: $("$KOVALIN" --list "$MNT/time" | tr '\n' ' ')"
"$KOVALIN" --order=time --reverse "$MNT/time" >/dev/null 2>"$SCRATCH/err" </dev/null || { cat "$SCRATCH/err" >&2; fail "--reverse failed"; }
[ "$("$KOVALIN" --list "$MNT/time" | tr '\n' ' ')" = "a.jpg b.jpg d.jpg c.jpg " ] || fail "--order=time --reverse: $("$KOVALIN" --list "$MNT/time" | tr '\n' ' ')"
echo ok
