# labels: e2e root uml
# The whole job on real volumes, by both methods: FAT12, FAT16 and FAT32 under the
# kernel's vfat driver and FAT16 under msdos (8.3 names only) through User-Mode Linux,
# exFAT through mount.exfat-fuse and btrfs, both on loop devices. A shuffled directory
# of about a hundred files ends with every file present and byte-identical, its time
# kept (to DOS's two seconds by the copy method, exactly by --move), no zk_temp, no
# kovalin.map, and the entries in the order an exchange sort of the listing gives. The
# order is read by an independent reader: mdir on the unmounted FAT image, readdir
# after a fresh mount for exFAT. --move also keeps the FAT attribute bits; the copy
# method drops hidden and system and never sets read-only.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
. "$TESTS_LIB/volumes.sh"
need_cmd python3 shuf md5sum mattrib

# The expected order, computed here and not by the program: the listing (on-disk order,
# with the list file that DIR creates before it lists), split at the first dot, sorted
# by the exchange sort on the base name, the list file left out (it is deleted).
expected_order() {  # ORDER_FILE -> names
  python3 - "$1" <<'PY'
import sys
names = [l.rstrip("\n") for l in open(sys.argv[1], encoding="utf-8", errors="surrogateescape") if l.strip()]
if "kovalin.map" not in names:
    names.append("kovalin.map")
def base(n):
    return n.split(".", 1)[0].strip(" ").encode("utf-8", "surrogateescape")
t = names[:]
flag = True
while flag:
    flag = False
    for i in range(len(t)):
        for j in range(i + 1, len(t)):
            if base(t[i]) > base(t[j]):
                t[i], t[j] = t[j], t[i]
                flag = True
for n in t:
    if n != "kovalin.map":
        print(n)
PY
}

# The fixture: names in a shuffled order, sizes from 0 to 3 MiB (a seeded shuffle).
make_fixture() {  # DIR KIND(long|short)
  local dir="$1" kind="$2" n
  mkdir -p "$dir"
  if [ "$kind" = long ]; then
    {
      for n in $(seq 1 60); do echo "Track $n - Song Title.mp3"; done
      for n in $(seq 1 20); do echo "doc$n"; done
      printf '%s\n' AB ABC ABC.TXT SAME.TXT SAME.DOC SAME README a.tar.gz Zeta alpha .profile \
        ".hidden file" "$(printf 'L%.0s' $(seq 1 74)).txt" "x y z.data" EMPTY.BIN BIG1.BIN BIG2.BIN
    } >"$dir.names"
  else
    {
      for n in $(seq 1 80); do printf 'f%03d.txt\n' "$n"; done
      for n in $(seq 1 8); do echo "doc$n"; done
      printf '%s\n' ab abc abc.txt same.txt same.doc same readme zeta empty.bin big1.bin big2.bin
    } >"$dir.names"
  fi
  shuf --random-source=<(yes) "$dir.names" >"$dir.order"
  local i=0 size
  while IFS= read -r n; do
    i=$((i + 1))
    case "$n" in
      EMPTY.BIN|empty.bin) size=0 ;;
      BIG1.BIN|big1.bin) size=$((3 * 1024 * 1024)) ;;
      BIG2.BIN|big2.bin) size=$((1024 * 1024 + 1)) ;;
      *) size=$(( (i * 7919) % 70000 )) ;;
    esac
    head -c "$size" /dev/urandom >"$dir/$n"
  done <"$dir.order"
}

# The state of a directory: name, md5, size, time (nanoseconds), one line per file.
cat >"$SCRATCH/state.sh" <<'EOF2'
for f in * .[!.]*; do
  [ -f "$f" ] || continue
  printf '%s\t%s\t%s\n' "$f" "$(md5sum <"$f" | cut -d' ' -f1)" "$(stat -c '%s %.9Y' "$f")"
done | LC_ALL=C sort
EOF2

# Runs kovalin in the current directory, the state before and after into OUT.
cat >"$SCRATCH/run.sh" <<'EOF2'
set -u
out="$1"; shift
bash "$(dirname "$0")/state.sh" >"$out/before"
"$KOVALIN_BIN_DIR/kovalin" "$@" >"$out/stdout" 2>"$out/stderr"
echo $? >"$out/rc"
bash "$(dirname "$0")/state.sh" >"$out/after"
ls -a >"$out/ls"
EOF2

# compare_state OUT METHOD: every file there, same bytes; the time exact for --move,
# in DOS's two-second steps for the copy method.
compare_state() {
  local out="$1" method="$2"
  if [ "$method" = copy ]; then
    awk -F'\t' '{ split($3, t, " "); s = int(t[2]); printf "%s\t%s\t%s %d\n", $1, $2, t[1], s - s % 2 }' "$out/before" >"$out/before.cmp"
    awk -F'\t' '{ split($3, t, " "); s = int(t[2]); printf "%s\t%s\t%s %d\n", $1, $2, t[1], s - s % 2 }' "$out/after" >"$out/after.cmp"
  else
    cp "$out/before" "$out/before.cmp"; cp "$out/after" "$out/after.cmp"
  fi
  diff "$out/before.cmp" "$out/after.cmp" >"$out/diff" || { grep -m5 "^<" "$out/diff" >&2; grep -m5 "^>" "$out/diff" >&2; return 1; }
}

check_run() {  # WHAT OUT METHOD
  local what="$1" out="$2" method="$3"
  [ "$(cat "$out/rc")" = 0 ] || fail "$what: exit $(cat "$out/rc"): $(cat "$out/stderr")"
  [ "$(wc -l <"$out/before")" -ge 90 ] || fail "$what: the fixture is not there ($(wc -l <"$out/before") files)"
  compare_state "$out" "$method" || fail "$what: files changed"
  ! grep -qix 'zk_temp' "$out/ls" || fail "$what: zk_temp is left"
  ! grep -qix 'kovalin.map' "$out/ls" || fail "$what: kovalin.map is left"
  # exFAT through FUSE lists newest first while mounted, so the run cannot check the
  # order there and says so; the order is read after a fresh mount below.
  local complaint; complaint="$(grep -vx 'kovalin: the order is set on disk; this driver lists the newest files first while the volume is mounted, so it shows after the volume is mounted again' "$out/stderr" || true)"
  [ -z "$complaint" ] || fail "$what: the run complained: $complaint"
  grep -q $'^Sorting files: [0-9]* / [0-9]* \r$' "$out/stdout" || fail "$what: no log line for the first pass: $(cat -A "$out/stdout")"
}

# fold: the msdos driver shows 8.3 names in lower case, mdir as stored.
check_order() {  # WHAT BEFORE_ORDER AFTER_ORDER FOLD
  local what="$1" before="$2" after="$3"
  if [ "$4" = fold ]; then
    tr A-Z a-z <"$before" >"$before.f"; tr A-Z a-z <"$after" >"$after.f"; before="$before.f"; after="$after.f"
  fi
  expected_order "$before" >"$after.expected"
  diff "$after.expected" "$after" >"$after.diff" || { head -20 "$after.diff" >&2; fail "$what: the entries are not in sorted order"; }
  cmp -s "$before" "$after" && fail "$what: the fixture was already in order, it shows nothing"
  return 0
}

# The FAT attribute bits of the files, as mattrib reads them from the image.
# (In upper case: the msdos driver stores a name in upper case where mcopy kept its case.)
fat_attributes() { MTOOLS_SKIP_CHECK=1 mattrib -i "$1" '::/*' | sed 's|::/||' | tr a-z A-Z | LC_ALL=C sort; }

# REBUILD_CASES: a pattern that picks cases by name, for a quick look at one of them.
picked() { [[ "$1" == ${REBUILD_CASES:-*} ]]; }

run_fat() {  # WHAT BITS SIZE_MB FSTYPE KIND METHOD FOLD
  picked "$1" || return 0
  local what="$1" bits="$2" size="$3" fstype="$4" kind="$5" method="$6" fold="$7"
  local img="$SCRATCH/$what.img" out="$SCRATCH/$what.out" src="$SCRATCH/$what.src" rc=0
  mkdir -p "$out"
  make_fat_image "$img" "$bits" "$size"
  make_fixture "$src" "$kind"
  local names=()
  while IFS= read -r n; do names+=("$src/$n"); done <"$src.order"
  fat_put "$img" "" "${names[@]}"
  # Hidden, system and archive bits on a few files; listed by DIR /A-D like any file.
  local first second
  first="$(sed -n 3p "$src.order")"; second="$(sed -n 9p "$src.order")"
  MTOOLS_SKIP_CHECK=1 mattrib -i "$img" +h +s "::/$first"
  MTOOLS_SKIP_CHECK=1 mattrib -i "$img" +h -a "::/$second"
  fat_files "$img" >"$out/order.before"
  fat_attributes "$img" >"$out/attr.before"
  local args=()
  [ "$method" = move ] && args=(--move)
  uml_run "$img" "$fstype" "" "$SCRATCH/run.sh" "$out" "${args[@]}" || rc=$?
  [ "$rc" -eq 0 ] || fail "$what: the guest run failed ($rc)"
  if grep -qE 'Sanitizer|ASan' "$out/stderr" 2>/dev/null; then skip "a sanitized build cannot run inside User-Mode Linux"; fi
  check_run "$what" "$out" "$method"
  fat_files "$img" >"$out/order.after"
  check_order "$what" "$out/order.before" "$out/order.after" "$fold"
  # The msdos driver's rename sets the hidden bit from the new name (a leading dot) and
  # drops the one the file had: only vfat keeps it.
  if [ "$method" = move ] && [ "$fstype" = vfat ]; then
    fat_attributes "$img" >"$out/attr.after"
    diff "$out/attr.before" "$out/attr.after" >&2 || fail "$what: --move changed FAT attributes"
    grep -q ' H ' "$out/attr.after" || fail "$what: no hidden file in the fixture"
  fi
  # The copy creates every file with attribute 0, as DOS does: hidden and system go,
  # and no file's mode turns into a read-only bit.
  if [ "$method" = copy ]; then
    fat_attributes "$img" >"$out/attr.after"
    ! cut -c1-10 "$out/attr.after" | grep -q '[HSR]' ||
      fail "$what: a copy kept or gained an attribute: $(grep -m3 '^ *A* *[HSR]' "$out/attr.after")"
  fi
  fsck.fat -n "$img" >"$out/fsck" 2>&1 || fail "$what: fsck.fat: $(cat "$out/fsck")"
  echo "ok: $what"
}

run_loop() {  # WHAT FS METHOD
  picked "$1" || return 0
  local what="$1" fs="$2" method="$3" mnt out="$SCRATCH/$1.out" src="$SCRATCH/$1.src"
  mkdir -p "$out"
  if [ "$fs" = btrfs ]; then with_btrfs_loop mnt 160; else with_exfat_loop mnt 64; fi
  make_fixture "$src" long
  local dir="$mnt/music" n t=1500000000
  mkdir "$dir"
  while IFS= read -r n; do
    cp "$src/$n" "$dir/$n"
    # Nanoseconds, to show that --move keeps the time exactly where the volume does.
    t=$((t + 3)); touch -d "@$t.123456789" "$dir/$n"
  done <"$src.order"
  [ "$fs" = exfat ] && exfat_remount "$mnt"
  ls -f "$dir" | grep -vx '\.\|\.\.' >"$out/order.before"
  local args=()
  [ "$method" = move ] && args=(--move)
  (cd "$dir" && bash "$SCRATCH/run.sh" "$out" "${args[@]}")
  check_run "$what" "$out" "$method"
  # exFAT: the run reads the order from the device; where it cannot, it says that the
  # order shows after a remount.
  if [ "$fs" = exfat ] && [ -s "$out/stderr" ]; then
    printf 'kovalin: the order is set on disk; this driver lists the newest files first while the volume is mounted, so it shows after the volume is mounted again\n' |
      cmp -s - "$out/stderr" || fail "$what: stderr is $(cat -A "$out/stderr")"
  fi
  [ "$fs" = exfat ] && exfat_remount "$mnt"
  ls -f "$dir" | grep -vx '\.\|\.\.' >"$out/order.after"
  check_order "$what" "$out/order.before" "$out/order.after" keep
  echo "ok: $what"
}

# A case whose order is written out by hand: B.TXT, B.DOC, A (and the list file)
# comes out as A, B.DOC, B.TXT.
hand_case() {
  local img="$SCRATCH/hand.img" out="$SCRATCH/hand.out" rc=0
  mkdir -p "$out" "$SCRATCH/hand"
  make_fat_image "$img" 16 20
  for n in B.TXT B.DOC A; do echo "$n" >"$SCRATCH/hand/$n"; done
  fat_put "$img" "" "$SCRATCH/hand/B.TXT" "$SCRATCH/hand/B.DOC" "$SCRATCH/hand/A"
  uml_run "$img" vfat "" "$SCRATCH/run.sh" "$out" || rc=$?
  [ "$rc" -eq 0 ] && [ "$(cat "$out/rc")" = 0 ] || fail "hand case: the run failed"
  [ "$(fat_order "$img" | tr '\n' ' ')" = "A B.DOC B.TXT " ] || fail "hand case: order $(fat_order "$img" | tr '\n' ' ')"
  echo "ok: hand-written order"
}

if uml_available && command -v mkfs.fat >/dev/null && command -v mdir >/dev/null; then
  need_cmd fsck.fat
  picked hand && hand_case
  for method in copy move; do
    #       what                  bits size fstype kind  method   fold
    run_fat "fat12-vfat-$method"  12   24   vfat   long  "$method" keep
    run_fat "fat16-vfat-$method"  16   64   vfat   long  "$method" keep
    run_fat "fat32-vfat-$method"  32   64   vfat   long  "$method" keep
    run_fat "fat16-msdos-$method" 16   64   msdos  short "$method" fold
  done
else
  [ -z "${CI:-}" ] || fail "User-Mode Linux is needed for the FAT cases"
  echo "SKIP (FAT cases): needs User-Mode Linux" >&2
fi

if [ "$(id -u)" -eq 0 ]; then
  for method in copy move; do
    run_loop "btrfs-$method" btrfs "$method"
    run_loop "exfat-$method" exfat "$method"
  done
else
  skip "the btrfs and exFAT cases need root and loop devices"
fi
echo PASS
