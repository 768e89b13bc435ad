#!/usr/bin/env bash
# Power cuts: the guest of User-Mode Linux runs kovalin on a FAT image under the
# kernel's vfat driver and is powered off (sysrq o: nothing more reaches the image, as
# when a stick is pulled) at instants spread over the run, and at delays after the run
# has exited. Each cut image is then mounted afresh and kovalin run on it (after
# `fsck.fat -a` when the run asks for a check); after that every original file must be
# there with its bytes and date, in sorted order on disk (mdir), with nothing else
# left and `fsck.fat -n` clean.
# Usage: powercut.sh FS   (fat32 | fat16 | exfat: the kernel's exfat driver, the card
# mounted uid=,gid= as a desktop mounts it; made in the guest, read back from its
# bytes by tests/lib/exfat_order.py, checked with fsck.exfat -n)
# | btrfs: its own driver in the guest, read back by the driver's listing, checked with
# btrfs check --readonly | ext4: an ext4 volume made without a journal or dir_index
# (so that it lists in place), read back the same way, checked with e2fsck -fn).
# POWERCUT_AS=root runs the exFAT cuts as root on a card
# mounted without uid=,gid= (every file root's). POWERCUT_MOUNT_OPTIONS, when set, mounts the volume so
# (dirsync, to show the vfat driver's own order). Cuts fall at instants and at states:
# in the first pass once N files are held, in the second once N are back, which lands
# them inside a batch of renames (FAT and exFAT commit renames in batches).
# Sample: two cuts during the run, one after it, one in each pass at 6 files, for each
# method; with KOVALIN_CAMPAIGN=full, 16 cuts during the run, cuts 0, 1, 5 and 30 s after
# it, and in each pass at 1, 3, 6, 10 and 15 files.
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/uml.sh"
. "$(dirname "$0")/lib.sh"
[ -x "$KOVALIN" ] && [ -x "$KVCOMMAND" ] || fail "no kovalin or kvcommand in $KOVALIN_BIN_DIR"

fat="${1:?usage: powercut.sh fat32|fat16|exfat|btrfs|ext4}"
fstype=vfat; options=""; driver="kernel vfat"
case "$fat" in
  fat32) bits=32; size=40; label="FAT32" ;;
  fat16) bits=16; size=20; label="FAT16" ;;
  exfat) size=40; label="exFAT"; fstype=exfat; options="uid=1000,gid=1000"; driver="kernel exfat, as the user" ;;
  btrfs) label="btrfs"; fstype=btrfs; driver="kernel btrfs" ;;
  ext4) label="ext4 without a journal"; fstype=ext4; driver="kernel ext4" ;;
  *) fail "unknown place $fat" ;;
esac
# On exFAT every run is the desktop user's, on the card mounted for that user, unless
# POWERCUT_AS=root.
KV_AS=""
if [ "$fstype" = exfat ]; then
  need_uml exfat; need_cmd python3 sha256sum setpriv
  if [ "${POWERCUT_AS:-user}" = root ]; then options=""; driver="kernel exfat, as root"
  else KV_AS="setpriv --reuid=1000 --regid=1000 --clear-groups"; fi
elif [ "$fstype" = btrfs ]; then
  need_uml btrfs; need_cmd mkfs.btrfs btrfs sha256sum
elif [ "$fstype" = ext4 ]; then
  need_uml ext4; need_cmd mkfs.ext4 e2fsck sha256sum
else
  need_uml; need_cmd fsck.fat sha256sum
fi
export KV_AS
if [ -n "${POWERCUT_MOUNT_OPTIONS:-}" ]; then
  options="${options:+$options,}$POWERCUT_MOUNT_OPTIONS"; label="$label, mounted $POWERCUT_MOUNT_OPTIONS"
fi
# image_order IMG: the files of WORK in on-disk order, read from the image's bytes.
# On btrfs, the driver's own listing in the check's guest (OUT.listed).
image_order() {
  if [ "$fstype" = exfat ]; then python3 "$TESTS_LIB/exfat_order.py" "$1" WORK | grep -v '/$'
  elif [ "$fstype" = btrfs ] || [ "$fstype" = ext4 ]; then grep -vx 'zk_temp\|lost+found' "$2.listed"
  else fat_order "$1" WORK | grep -v '/$'; fi
}
jobs="${KOVALIN_CAMPAIGN_JOBS:-3}"
during=2; afters="0"; inside="6"
if [ "$CAMPAIGN_FULL" = 1 ]; then during=16; afters="0 1 5 30"; inside="1 3 6 10 15"; jobs="${KOVALIN_CAMPAIGN_JOBS:-6}"; fi

fixture="$SCRATCH/fixture"
campaign_make_fixture "$fixture"
# The stick as a user's machine wrote it: the files in their shuffled order, by mtools.
pristine="$SCRATCH/pristine.img"
order=()
while IFS= read -r name; do order+=("$fixture/files/$name"); done <"$fixture/ORDER"
if [ "$fstype" = ext4 ]; then
  truncate -s 64M "$pristine"
  mkfs.ext4 -q -F -O ^has_journal,^dir_index "$pristine" >/dev/null || fail "mkfs.ext4 failed"
  printf 'mkdir WORK && cp -p -- "$@" WORK/\n' >"$SCRATCH/fill.sh"
  uml_run "$pristine" ext4 "" "$SCRATCH/fill.sh" "${order[@]}" || fail "filling the ext4 image failed"
elif [ "$fstype" = btrfs ]; then
  truncate -s 128M "$pristine"
  mkfs.btrfs -q "$pristine" >/dev/null || fail "mkfs.btrfs failed"
  printf 'mkdir WORK && cp -p -- "$@" WORK/\n' >"$SCRATCH/fill.sh"
  uml_run "$pristine" btrfs "" "$SCRATCH/fill.sh" "${order[@]}" || fail "filling the btrfs image failed"
elif [ "$fstype" = exfat ]; then
  # The card as a camera or a desktop wrote it: the files in their shuffled order.
  make_exfat_image "$pristine" "$size"
  printf 'mkdir WORK && cp -p -- "$@" WORK/\n' >"$SCRATCH/fill.sh"
  uml_run "$pristine" exfat "" "$SCRATCH/fill.sh" "${order[@]}" || fail "filling the exFAT card failed"
else
  make_fat_image "$pristine" "$bits" "$size"
  MTOOLS_SKIP_CHECK=1 mmd -i "$pristine" ::/WORK
  MTOOLS_SKIP_CHECK=1 mcopy -m -i "$pristine" "${order[@]}" ::/WORK/ || fail "mcopy failed"
fi

# The guest's side: one run, and the cut when the script ends.
cat >"$SCRATCH/cut.sh" <<'GUEST'
mode="$1" when="$2"; shift 2
cd "$MNT/WORK" || exit 99
case "$mode" in
  time)   # how long a run takes, in milliseconds
    start=$(date +%s%N)
    $KV_AS "$KOVALIN_BIN_DIR/kovalin" "$@" >/dev/null 2>&1 </dev/null
    echo $(( ($(date +%s%N) - start) / 1000000 )) ;;
  during)
    $KV_AS "$KOVALIN_BIN_DIR/kovalin" "$@" >/dev/null 2>&1 </dev/null &
    sleep "$when" ;;
  held)   # as soon as zk_temp holds WHEN entries: inside the first pass
    $KV_AS "$KOVALIN_BIN_DIR/kovalin" "$@" >/dev/null 2>&1 </dev/null &
    while kill -0 $! 2>/dev/null; do
      [ "$(ls -A zk_temp 2>/dev/null | wc -l)" -ge "$when" ] && break
    done ;;
  back)   # as soon as WHEN entries have left zk_temp again: inside the second pass
    $KV_AS "$KOVALIN_BIN_DIR/kovalin" "$@" >/dev/null 2>&1 </dev/null &
    peak=0
    while kill -0 $! 2>/dev/null; do
      n=$(ls -A zk_temp 2>/dev/null | wc -l)
      [ "$n" -gt "$peak" ] && peak=$n
      [ "$peak" -gt 0 ] && [ $((peak - n)) -ge "$when" ] && break
    done ;;
  after)
    rc=0; $KV_AS "$KOVALIN_BIN_DIR/kovalin" "$@" >/dev/null 2>&1 </dev/null || rc=$?
    echo "$rc"
    [ "$when" = 0 ] || sleep "$when" ;;
esac
GUEST
# The next mount: the run that finds what the cut left.
cat >"$SCRATCH/check.sh" <<'GUEST'
[ -e /dev/fd ] || ln -s /proc/self/fd /dev/fd
. "$TESTS_LIB/common.sh"
. "$CAMPAIGN_LIB"
out="$1"
campaign_snapshot "$MNT/WORK" "$out.found"
rc=0; (cd "$MNT/WORK" && exec $KV_AS "$KOVALIN_BIN_DIR/kovalin" >"$out.out" 2>"$out.err" </dev/null) || rc=$?
echo "$rc" >"$out.rc"
campaign_snapshot "$MNT/WORK" "$out.snap"
# The driver's own listing, for a volume read back through its driver (btrfs).
ls -f "$MNT/WORK" | grep -vx '\.\|\.\.' >"$out.listed" || true
GUEST
export CAMPAIGN_LIB="$CAMPAIGN_DIR/lib.sh"
UML_PASS_ENV="CAMPAIGN_LIB KV_AS"

# How long each method's run takes in the guest, so that the cuts spread over it.
declare -A run_ms
for method in copy move; do
  args=(); [ "$method" = move ] && args=(--move)
  cp "$pristine" "$SCRATCH/time.img"
  ms="$(uml_run "$SCRATCH/time.img" "$fstype" "$options" "$SCRATCH/cut.sh" time 0 "${args[@]}")" || fail "the timing run failed"
  run_ms[$method]="$ms"
  echo "a run by $method takes $ms ms in the guest"
done

# point: METHOD MODE WHEN (seconds)
points=()
for method in copy move; do
  for k in $(seq 1 "$during"); do
    ms=$(( run_ms[$method] * k / (during + 1) ))
    points+=("$method during $(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))")
  done
  for s in $afters; do points+=("$method after $s"); done
  for k in $inside; do points+=("$method held $k" "$method back $k"); done
done

# One cut and its check; prints "METHOD MODE WHEN kept clean detail".
run_point() {
  local n="$1" method="$2" mode="$3" when="$4"
  local img="$SCRATCH/p$n.img" out="$SCRATCH/p$n" detail="" kept=1 clean=1 rc
  local -a args=(); [ "$method" = move ] && args=(--move)
  cp "$pristine" "$img"
  rc=0; uml_run_cut "$img" "$fstype" "$options" "$SCRATCH/cut.sh" "$mode" "$when" "${args[@]}" >"$out.cut" 2>&1 || rc=$?
  [ "$rc" -eq 125 ] && { echo "$method $mode $when 0 0 harness: $(tail -3 "$out.cut" | tr '\n' ' ')"; return; }
  if [ "$fstype" = exfat ]; then
    # What the cut itself left, before any run: torn entry sets, and fsck.exfat's word.
    local torn
    torn="$(python3 "$TESTS_LIB/exfat_order.py" "$img" WORK 2>&1 | grep -c '^!torn ' || true)"
    [ "$torn" = 0 ] || detail+="the cut left $torn torn entry sets; "
    fsck.exfat -n "$img" >"$out.fsck-cut" 2>&1 ||
      detail+="after the cut fsck.exfat -n said: $(grep -v '^exfatprogs version' "$out.fsck-cut" | head -3 | tr '\n' ' '); "
  fi
  if [ "$fstype" = ext4 ]; then
    # A volume without a journal is checked at the next boot (e2fsck -y, as fstab's
    # pass number has it) before anything mounts it: what the cut left is told.
    local fixed=0
    e2fsck -fy "$img" >"$out.fsck-cut" 2>&1 || fixed=$?
    [ "$fixed" -lt 4 ] || detail+="e2fsck -fy after the cut exited $fixed; "
    [ "$fixed" = 0 ] ||
      detail+="after the cut e2fsck -fy fixed: $(grep -v '^e2fsck \|^Pass [1-5]\|^ *$\|^\[\|MODIFIED' "$out.fsck-cut" | head -4 | tr '\n' ' '); "
  fi
  # The guest's exit code, among what the harness may print around it.
  local before_rc
  before_rc="$(grep -m1 -x '[0-9][0-9]*' "$out.cut" || echo none)"
  if [ "$mode" = after ] && [ "$before_rc" != 0 ]; then clean=0; detail+="the run before the cut exited $before_rc ($(head -c 200 "$out.cut" | tr '\n' ' ')); "; fi
  local tries=0
  while :; do
    tries=$((tries + 1))
    rc=0; uml_run "$img" "$fstype" "$options" "$SCRATCH/check.sh" "$out" >/dev/null 2>"$out.harness" || rc=$?
    [ "$rc" -eq 125 ] && { echo "$method $mode $when 0 0 harness: $(tail -3 "$out.harness" | tr '\n' ' ')"; return; }
    rc="$(cat "$out.rc")"
    # The run asks for a check of the volume and moves nothing; after it, once more.
    if [ "$rc" -eq 72 ] && grep -q 'fsck' "$out.err" && [ "$tries" -eq 1 ]; then
      detail+="asked for a check ($(grep -v 'needs a check first' "$out.err" | head -c 400 | tr '\n' ' ')); "
      if [ "$fstype" = exfat ]; then fsck.exfat -p "$img" >"$out.fsck-a" 2>&1 || true
      else fsck.fat -a "$img" >"$out.fsck-a" 2>&1 || true; fi
      continue
    fi
    # Where e2fsck had to repair what the cut left, the directory's free space may lie
    # elsewhere than the run saw it: the first run after says which file is out of
    # place (exit 3, told, nothing lost), and the one after it orders the rest.
    if [ "$fstype" = ext4 ] && [ "${fixed:-0}" != 0 ] && [ "$rc" -eq 3 ] && [ "$tries" -eq 1 ] &&
      grep -q 'not where the table order puts it' "$out.err"; then
      detail+="the first run after e2fsck's repair exited 3 ($(head -c 200 "$out.err" | tr '\n' ' ')), so it ran again; "
      continue
    fi
    break
  done
  [ "$rc" -eq 0 ] || { clean=0; detail+="the next run exited $rc: $(head -c 300 "$out.err" | tr '\n' ' '); "; }
  # The files the cut left in zk_temp: a cut inside a batch of renames leaves up to a
  # batch of them for the recovery (and each must then be home).
  local held
  held="$(awk -F'\t' '$1 ~ /^zk_temp\// && $2 ~ /^regular/' "$out.found" | wc -l)"
  [ "$held" -le 1 ] || detail+="the recovery brought $held held files home; "
  if ! why="$(campaign_check_kept "$fixture/MANIFEST" "$out.snap")"; then kept=0; detail+="$why"; fi
  image_order "$img" "$out" >"$out.order" || true
  if ! why="$(campaign_check_done "$fixture/MANIFEST" "$out.snap" "$out.order" "$fixture/SORTED")"; then
    clean=0; detail+="$why"
  fi
  # A volume that was not unmounted keeps its dirty flag until a check clears it: the
  # one difference from the boot sector's backup that a cut must leave. A cut inside a
  # copy may also leave clusters that the FAT marks as taken and no entry reaches yet
  # (the FAT is written before the entry, so that no entry ever points at free
  # clusters): space that a check gives back, no file's data. They are told, not failed.
  if [ "$fstype" = ext4 ]; then
    e2fsck -fn "$img" >"$out.fsck" 2>&1 ||
      { clean=0; detail+="e2fsck -fn: $(grep -v '^e2fsck \|^Pass [1-5]\|^ *$' "$out.fsck" | head -4 | tr '\n' ' ')"; }
    echo "$method $mode $when $kept $clean $detail"
    return
  fi
  if [ "$fstype" = btrfs ]; then
    btrfs check --readonly "$img" >"$out.fsck" 2>&1 ||
      { clean=0; detail+="btrfs check: $(grep -i 'error\|corrupt' "$out.fsck" | head -3 | tr '\n' ' '); "; }
    echo "$method $mode $when $kept $clean $detail"
    return
  fi
  if [ "$fstype" = exfat ]; then
    # exFAT: a torn entry set (its checksum wrong) is told by the reader; fsck.exfat -n
    # must find the card clean apart from the dirty flag a cut leaves.
    if grep -q '^!torn ' "$out.order"; then clean=0; detail+="a torn entry set: $(grep '^!torn ' "$out.order" | head -3 | tr '\n' ' ')"; fi
    fsck.exfat -n "$img" >"$out.fsck" 2>&1 ||
      { clean=0; detail+="fsck.exfat -n: $(grep -v '^exfatprogs version' "$out.fsck" | head -4 | tr '\n' ' ')"; }
    echo "$method $mode $when $kept $clean $detail"
    return
  fi
  fsck.fat -n "$img" >"$out.fsck" 2>&1 || true
  local complaints leaked
  leaked="$(grep -o '^Reclaimed [0-9]* unused clusters\? ([0-9]* bytes)' "$out.fsck" || true)"
  [ -z "$leaked" ] || detail+="$leaked (space only); "
  complaints="$(grep -v '^fsck.fat \|^Checking we can\|^Starting check\|^Checking for\|^/.*files, .*clusters$' "$out.fsck" |
    grep -v 'differences between boot sector and its backup\|^This is mostly harmless. Differences: (offset:original/backup)$\|^  65:01/00$\|^  Not automatically fixing this\.$\|^Leaving filesystem unchanged\|^Dirty bit is set\|Automatically removing dirty bit\|^ *$' |
    grep -v '^Reclaimed [0-9]* unused clusters\? ([0-9]* bytes)\.\?$\|^Free cluster summary wrong ([0-9]* vs\. really [0-9]*)$\|^ *Auto-correcting\.$' || true)"
  if [ -n "$complaints" ]; then clean=0; detail+="fsck.fat -n: $(echo "$complaints" | head -4 | tr '\n' ' ')"; fi
  echo "$method $mode $when $kept $clean $detail"
}

results="$SCRATCH/results"
: >"$results"
n=0
for p in "${points[@]}"; do
  n=$((n + 1))
  # shellcheck disable=SC2086
  run_point "$n" $p >>"$results" &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
done
wait
# Every point must have told its result: a point that died says nothing.
[ "$(wc -l <"$results")" -eq "${#points[@]}" ] ||
  fail "$(wc -l <"$results") of ${#points[@]} cuts told a result"

bad=0
for method in copy move; do
  for mode in during after held back; do
    tried=0; kept=0; clean=0
    while read -r m md when k c detail; do
      [ "$m" = "$method" ] && [ "$md" = "$mode" ] || continue
      tried=$((tried + 1)); kept=$((kept + k)); clean=$((clean + c))
      case "$md" in
        held) at="in pass 1 at $when files held" ;;
        back) at="in pass 2 at $when files back" ;;
        *) at="$md the run at $when s" ;;
      esac
      if [ "$c" != 1 ]; then echo "FAIL: $m, cut $at: $detail" >&2; bad=1
      elif [ -n "$detail" ]; then echo "note: $m, cut $at: $detail"; fi
    done <"$results"
    [ "$tried" -gt 0 ] || continue
    case "$mode" in
      during) what="during the run" ;;
      after) what="after the run ($(echo $afters | sed 's/ /, /g') s)" ;;
      held) what="in pass 1 at $(echo $inside | sed 's/ /, /g') files held" ;;
      back) what="in pass 2 at $(echo $inside | sed 's/ /, /g') files back" ;;
    esac
    flag=""; [ "$method" = move ] && flag=", --move"
    campaign_row 9 "power cut $what$flag ($label, $driver)" "$tried" "$kept" "$clean"
  done
done
exit "$bad"
