# labels: e2e uml
# Where each entry of a FAT directory begins, from the kernel's readdir offsets and, only
# where they cannot tell, the driver's VFAT_IOCTL_READDIR_BOTH. Sticks as mtools writes
# them (lower-case 8.3 names in one entry, long names, a label or none, folders,
# deleted entries), then written on by the vfat driver (8.3 names with a long-name
# entry, more deletions): FAT32 and a fixed FAT16 root under vfat, and the FAT32 stick
# under msdos.
# In the root and in a folder, the layout kovalin reads (tests/tools/slots_probe) equals
# the one read from the device's bytes (tests/lib/fat_slots.py), and it costs no seek
# and driver call for each entry: one call an entry at most, in all.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
need_uml msdos
need_uml vfat
need_cmd mcopy mmd mdel mlabel python3 strace
PROBE="$KOVALIN_BIN_DIR/slots_probe"
[ -x "$PROBE" ] || fail "no $PROBE"
export MTOOLS_SKIP_CHECK=1 PROBE FAT_SLOTS="$TESTS_LIB/fat_slots.py"
UML_PASS_ENV="PROBE FAT_SLOTS"

# ---- the sticks, as mtools writes them ------------------------------------------------
src="$SCRATCH/src" && mkdir "$src"
names=(a.mp3 "Kilo Long File Name 01.mp3" b.mp3 c.mp3 "Lima 02 with a longer name.mp3" d.mp3 e.mp3
       "Mike 03.flac" f.mp3 g.mp3 "$(printf '%0200d' 0 | tr 0 z).mp3" h.mp3 i.mp3)
for n in "${names[@]}"; do head -c 700 /dev/urandom >"$src/$n"; done
stick() {  # LABEL IMG FATBITS SIZE_MB [MKFS_OPTIONS...]
  local label="$1" img="$2" d
  shift
  make_fat_image "$@"
  # Without a label the root's first entry lies in slot 0, which the driver reports
  # as position 2.
  if [ "$label" = label ]; then mlabel -i "$img" ::MYSTICK; fi
  mmd -i "$img" ::/Music ::/zfolder
  for d in "" Music; do
    for n in "${names[@]}"; do mcopy -i "$img" "$src/$n" "::/$d/$n"; done
    # Holes of one slot, of two (a long name) and of three before the last entries.
    mdel -i "$img" "::/$d/b.mp3" "::/$d/Kilo Long File Name 01.mp3" "::/$d/f.mp3" "::/$d/g.mp3"
  done
}
stick label "$SCRATCH/fat32.img" 32 40
stick none "$SCRATCH/fat16.img" 16 20 -r 64
cp "$SCRATCH/fat32.img" "$SCRATCH/msdos.img"

# ---- in the guest: written on by the driver, then read both ways -------------------------
cat >"$SCRATCH/guest.sh" <<'EOF'
set -u
out="$1" driver="$2"
for d in . Music; do
  ( cd "$d" || exit 1
    if [ "$driver" = vfat ]; then
      # The driver's own 8.3 names take a long-name entry (shortname=mixed); some
      # fill the holes, one is deleted again.
      for n in j.mp3 k.mp3 l.mp3 m.mp3; do printf x >"$n"; done
      rm k.mp3
    fi
    sync
    tag="$out.${d/./root}"
    strace -qq -c -U name,calls -o "$tag.calls" "$PROBE" fat >"$tag.probe" || echo "probe failed: $?" >>"$tag.probe"
    python3 "$FAT_SLOTS" /dev/ubda "${d/./}" "$driver" >"$tag.device" )
done
EOF

check() {  # NAME IMG DRIVER FIXED_ROOT
  local name="$1" img="$2" driver="$3" fixed="$4" out="$SCRATCH/r.$1" d got want entries calls
  rc=0; uml_run "$img" "$driver" "" "$SCRATCH/guest.sh" "$out" "$driver" >"$out.log" 2>&1 || rc=$?
  [ "$rc" = 0 ] || fail "$name: the guest run failed ($rc): $(cat "$out.log")"
  for d in root Music; do
    # The probe's short names as the device holds them (upper case); a long name alone.
    got="$(awk 'NR == 1 { print; next } { split($0, p, "|"); if (p[2] != "") { sub(/ .*/, "", p[1]); print p[1] " |" p[2] } else print toupper(p[1]) "|" }' "$out.$d.probe")"
    want="$(cat "$out.$d.device")"
    [ "$got" = "$want" ] || fail "$name, $d: the layout read differs from the device's:
$(diff <(echo "$want") <(echo "$got"))"
    [ "$d" = Music ] || head -1 "$out.$d.probe" | grep -q " fixed $fixed\$" || fail "$name: fixed root expected $fixed: $(head -1 "$out.$d.probe")"
    # Each entry cost a seek and a driver call before; now one call at most, in all.
    entries=$(($(wc -l <"$out.$d.probe") - 1))
    calls="$(awk '$1 == "lseek" || $1 == "ioctl" { n += $2 } END { print n + 0 }' "$out.$d.calls")"
    [ "$calls" -le $((entries + 6)) ] || fail "$name, $d: $calls seeks and driver calls for $entries entries: $(cat "$out.$d.calls")"
  done
}
check fat32 "$SCRATCH/fat32.img" vfat 0
check fat16 "$SCRATCH/fat16.img" vfat 1
check msdos "$SCRATCH/msdos.img" msdos 0
# Under msdos the listing tells everything: the driver is not asked at all.
grep -q "ioctl" "$SCRATCH/r.msdos.root.calls" && fail "msdos: the probe asked the driver: $(cat "$SCRATCH/r.msdos.root.calls")"
echo PASS
