# labels: e2e uml
# kvcommand's DIR under the kernel's own FAT drivers (User-Mode Linux): the list file
# holds the plain files in on-disk directory order, as an independent reader (mdir)
# sees the unmounted image afterwards. FAT32 with long names under vfat, FAT12 with
# 8.3 names under msdos; both filled in a shuffled order with gaps and a subdirectory.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml
need_cmd shuf mdel mmd

cat >"$SCRATCH/guest.sh" <<'EOF'
"$KOVALIN_LIBEXEC_DIR/kvcommand" /C "dir *.* /B /A-D> kovalin.map"
EOF

# fill IMAGE NAME...: copies the names in the given order, then deletes every third one
# and adds a subdirectory and two more files, which land in the gaps.
fill() {
  local image="$1" name i=0
  shift
  mkdir -p "$SCRATCH/stage"
  for name in "$@" EXTRA1.TXT EXTRA2; do echo "$name" >"$SCRATCH/stage/$name"; done
  for name in "$@"; do fat_put "$image" "" "$SCRATCH/stage/$name"; done
  for name in "$@"; do
    i=$((i + 1))
    if [ $((i % 3)) -eq 0 ]; then MTOOLS_SKIP_CHECK=1 mdel -i "$image" "::/$name"; fi
  done
  MTOOLS_SKIP_CHECK=1 mmd -i "$image" ::/SUBDIR
  fat_put "$image" "" "$SCRATCH/stage/EXTRA1.TXT" "$SCRATCH/stage/EXTRA2"
  rm -rf "$SCRATCH/stage"
}

# check WHAT IMAGE FSTYPE CASEFOLD: runs DIR in the guest, compares with mdir's order.
check() {
  local what="$1" image="$2" fstype="$3" fold="$4" rc=0
  uml_run "$image" "$fstype" "" "$SCRATCH/guest.sh" || rc=$?
  [ "$rc" -eq 0 ] || fail "$what: DIR in the guest exited $rc"
  MTOOLS_SKIP_CHECK=1 mcopy -n -i "$image" ::/kovalin.map "$SCRATCH/got.$what"
  fat_order "$image" | grep -v '/$' | while IFS= read -r name; do printf '%s\r\n' "$name"; done >"$SCRATCH/expected.$what"
  # The msdos driver shows 8.3 names in lower case; mdir shows them as stored.
  if [ "$fold" = fold ]; then
    tr a-z A-Z <"$SCRATCH/got.$what" >"$SCRATCH/got.$what.upper"
    mv "$SCRATCH/got.$what.upper" "$SCRATCH/got.$what"
  fi
  cmp "$SCRATCH/expected.$what" "$SCRATCH/got.$what" || {
    diff <(tr -d '\r' <"$SCRATCH/expected.$what") <(tr -d '\r' <"$SCRATCH/got.$what") | head
    fail "$what: the list file is not in on-disk order"
  }
  grep -qix $'kovalin.map\r' "$SCRATCH/got.$what" || fail "$what: the list file does not list itself"
  ! grep -qi '^SUBDIR' "$SCRATCH/got.$what" || fail "$what: the subdirectory is listed"
  LC_ALL=C sort -c "$SCRATCH/got.$what" 2>/dev/null && fail "$what: the fixture came out sorted, it shows nothing"
  return 0
}

mapfile -t long_names < <(printf '%s\n' "Long Name Number "{1..30}".txt" "short" "MiXeD.Case" ".hidden" "a b c" \
  "very long name that takes several directory slots.data" | shuf --random-source=<(yes))
make_fat_image "$SCRATCH/fat32.img" 32 40
fill "$SCRATCH/fat32.img" "${long_names[@]}"
check fat32-vfat "$SCRATCH/fat32.img" vfat keep

mapfile -t short_names < <(seq -f 'F%03g.TXT' 1 40 | shuf --random-source=<(yes))
make_fat_image "$SCRATCH/fat12.img" 12 4
fill "$SCRATCH/fat12.img" "${short_names[@]}"
check fat12-msdos "$SCRATCH/fat12.img" msdos fold

echo "PASS"
