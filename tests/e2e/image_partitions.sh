# labels: e2e
# kovalin --image on a partitioned disk image: MBR and GPT, the first partition holding
# something else, the second FAT16. Without --partition the first FAT partition is
# ordered; --partition=2 names it; --partition=1 holds no FAT volume (exit 21) and
# --partition=3 is not there (exit 2), both writing nothing. mdir reads the order back
# through the partition's offset, fsck.fat -n is clean, and the first partition's
# bytes are untouched.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/image.sh"
need_cmd sfdisk mkfs.fat fsck.fat mcopy mdir python3 sha256sum

for label in dos gpt; do
  disk="$SCRATCH/$label.img"
  truncate -s 48M "$disk"
  printf 'label: %s\n,16M\n,24M\n' "$label" | sfdisk -q "$disk" >/dev/null
  read -r start2 size2 < <(sfdisk -J "$disk" | python3 -c '
import json, sys
p = json.load(sys.stdin)["partitiontable"]["partitions"][1]
print(p["start"], p["size"])')
  read -r start1 size1 < <(sfdisk -J "$disk" | python3 -c '
import json, sys
p = json.load(sys.stdin)["partitiontable"]["partitions"][0]
print(p["start"], p["size"])')
  # Partition 1: random bytes, as another file system's would be.
  head -c $((size1 * 512)) /dev/urandom | dd of="$disk" bs=512 seek="$start1" conv=notrunc status=none
  mkfs.fat -F 16 --offset="$start2" "$disk" $((size2 / 2)) >/dev/null
  part="$disk@@$((start2 * 512))"
  for n in "zz last.mp3" b.txt "A long name.mp3" a.txt; do
    echo "$n" >"$SCRATCH/$n"; mcopy -i "$part" "$SCRATCH/$n" ::/
  done
  first="$(dd if="$disk" bs=512 skip="$start1" count="$size1" status=none | sha256sum)"

  for row in "3 2 no partition 3" "1 21 holds no FAT"; do
    read -r n code words <<<"$row"
    sum="$(sha256sum <"$disk")"
    rc=0; "$KOVALIN" --image="$disk" --partition="$n" --order=name 2>"$SCRATCH/err" || rc=$?
    [ "$rc" -eq "$code" ] && grep -q "$words" "$SCRATCH/err" || fail "$label --partition=$n: exit $rc: $(cat "$SCRATCH/err")"
    [ "$sum" = "$(sha256sum <"$disk")" ] || fail "$label --partition=$n: the image changed"
    echo "ok: $label --partition=$n: $(cat "$SCRATCH/err")"
  done
  "$KOVALIN" --image="$disk" --list >"$SCRATCH/list" || fail "$label: --list exits $?"
  diff <(image_order "$part") "$SCRATCH/list" || fail "$label: --list is not the first FAT partition's order"
  "$KOVALIN" --image="$disk" --order=name || fail "$label: the run exits $?"
  [ "$(image_order "$part" | tr '\n' '|')" = "A long name.mp3|a.txt|b.txt|zz last.mp3|" ] ||
    fail "$label: not ordered: $(image_order "$part" | tr '\n' '|')"
  "$KOVALIN" --image="$disk" --partition=2 --order=name --reverse || fail "$label --partition=2: exit $?"
  [ "$(image_order "$part" | tr '\n' '|')" = "zz last.mp3|b.txt|a.txt|A long name.mp3|" ] ||
    fail "$label --partition=2: not ordered: $(image_order "$part" | tr '\n' '|')"
  dd if="$disk" bs=512 skip="$start2" count="$size2" status=none >"$SCRATCH/p2.img"
  fsck.fat -n "$SCRATCH/p2.img" >"$SCRATCH/fsck" 2>&1 || fail "$label: fsck.fat: $(cat "$SCRATCH/fsck")"
  [ "$first" = "$(dd if="$disk" bs=512 skip="$start1" count="$size1" status=none | sha256sum)" ] ||
    fail "$label: the first partition changed"
  echo "ok: $label"
done
echo PASS
