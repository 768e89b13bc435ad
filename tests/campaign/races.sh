#!/usr/bin/env bash
# labels: e2e root campaign
# Races: the directory changes while the program runs. Between the listing and the
# moves (a COMSPEC wrapper changes it right after DIR or MD has finished), and right
# before one file's copy in either pass (strace stops the program with SIGSTOP at the
# open of that file's source, the test changes the directory, then SIGCONT):
#   a listed file disappears; a new file appears; a file appears in the holding
#   directory under a listed name; a file is swapped for a symbolic link to a file
#   outside the directory.
# After each: no file lost (every file that the test did not itself take away is there
# with its bytes and time, in the directory or, after exit 1, held), nothing outside
# read (sentinel access time, strace -y paths), and the run ended in time.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
. "$(dirname "$0")/../lib/common.sh"
. "$TESTS_LIB/volumes.sh"
. "$(dirname "$0")/lib.sh"
need_cmd strace pgrep
[ -x "$KOVALIN" ] || fail "no kovalin in $KOVALIN_BIN_DIR"
with_btrfs_loop mnt 128

fixture="$SCRATCH/fixture"
mkdir -p "$fixture/files" "$mnt/outside" "$mnt/taken"
for n in FOX.MP3 DOG.MP3 CAT.MP3 BEE.MP3 ANT.MP3 EMU.MP3; do
  head -c 5000 /dev/urandom >"$fixture/files/$n"
  touch -d @1600000000 "$fixture/files/$n"
  printf '%s\n' "$n" >>"$fixture/ORDER"
done
campaign_manifest "$fixture/files" >"$fixture/MANIFEST"
printf 'secret\n' >"$mnt/outside/secret.txt"
touch -a -d 2001-01-01 "$mnt/outside/secret.txt"
victim=DOG.MP3

tried=0 kept=0 clean=0 status=0
sdir="$SCRATCH/state"
mkdir -p "$sdir"

# Where to stop right before the open of NAME for reading as a copy's source, in pass 1
# (PASS=1) or pass 2 (PASS=2): a signal injected at a call is delivered after that call
# has run, so the stop goes on the call just before the open. Prints that call's name
# and its ordinal, from a dry run that traces every call: the same run on the same
# volume, since the calls a run makes depend on its file system.
stop_before_source_open() {
  local name="$1" pass="$2" work="$mnt/dry"
  campaign_restore "$fixture" "$work"
  (cd "$work" && COMSPEC="$KVCOMMAND" strace -o "$SCRATCH/dry.log" "$KOVALIN" </dev/null >/dev/null 2>&1)
  rm -rf "$work"
  awk -v name="\"$name\"" -v pass="$pass" '
    /^[a-z_0-9]+\(/ {
      sys = substr($0, 1, index($0, "(") - 1); n[sys]++
      if (sys == "write" && index($0, "Sorting files:")) p1 = 1
      if (sys == "write" && index($0, "Copying files:")) p2 = 1
      if (sys ~ /^openat2?$/ && index($0, name) && $0 ~ /O_RDONLY/ && ((pass == 1 && p1) || (pass == 2 && p2))) {
        print prev_sys, prev_n; exit
      }
      prev_sys = sys; prev_n = n[sys]
    }' "$SCRATCH/dry.log"
}

# case LABEL WHEN CHANGE [SAID]: WHEN is "after:dir", "after:md", or "open:PASS" (stop at
# the victim's source open in that pass); CHANGE is shell text run in the directory then;
# SAID, where given, is text the run's stderr must hold (the cause named as it is).
# The files the change takes away are moved to $mnt/taken first, so nothing of the
# fixture is ever really gone; files it adds are checked too.
run_case() {
  local label="$1" when="$2" change="$3" said="${4:-}" work="$mnt/w"
  campaign_restore "$fixture" "$work"
  rm -rf "$mnt/taken"; mkdir "$mnt/taken"
  printf 'cd %q\n%s\n' "$work" "$change" >"$SCRATCH/change.sh"
  rm -f "$sdir/hook.done" "$sdir/hook.log" "$sdir/children"
  local rc=0
  case "$when" in
    after:*)
      (cd "$work" && COMSPEC="$CAMPAIGN_WRAPPER" CAMPAIGN_STATE="$sdir" KVCOMMAND="$KVCOMMAND" \
        CAMPAIGN_HOOK="$SCRATCH/change.sh" CAMPAIGN_HOOK_WORD="${when#after:}" \
        timeout -k 5 60 strace -f -y -qq -o "$SCRATCH/trace" -e trace=%file,%desc "$KOVALIN" \
        </dev/null >"$SCRATCH/run.out" 2>"$SCRATCH/run.err") || rc=$?
      [ -e "$sdir/hook.done" ] || { echo "$label: the change did not run" >&2; rc=99; }
      ;;
    open:*)
      local sys nth spid kpid state stable=0 i
      read -r sys nth < <(stop_before_source_open "$victim" "${when#open:}")
      [ -n "$nth" ] || fail "$label: no source open of $victim found in the dry run"
      campaign_restore "$fixture" "$work"
      # Without -f: the ordinal counts the program's own calls only.
      fault_args --own --quiet --log "$SCRATCH/trace" --trace %file,%desc "$sys" SIGSTOP "$nth"
      (cd "$work" && COMSPEC="$KVCOMMAND" exec timeout -k 5 60 strace -y "${FAULT_ARGS[@]}" "$KOVALIN" \
        </dev/null >"$SCRATCH/run.out" 2>"$SCRATCH/run.err") &
      spid=$!
      # Stopped for good (not a passing syscall stop): the same state for 0.3 s.
      for ((i = 0; i < 300 && stable < 3; i++)); do
        sleep 0.1
        # Our own program: timeout's child is strace, whose child is kovalin.
        kpid="$(pgrep -P "$(pgrep -P "$spid" | head -1)" 2>/dev/null | head -1 || true)"
        state="$( [ -n "$kpid" ] && awk '/^State:/ { print $2 }' "/proc/$kpid/status" 2>/dev/null || true)"
        if [ "$state" = t ] || [ "$state" = T ]; then stable=$((stable + 1)); else stable=0; fi
      done
      [ "$stable" -ge 3 ] || { echo "$label: the program never stopped at the open" >&2; rc=99; }
      bash "$SCRATCH/change.sh" >>"$sdir/hook.log" 2>&1
      [ -n "$kpid" ] && kill -CONT "$kpid" 2>/dev/null
      wait "$spid" 2>/dev/null || rc=$?
      [ "$rc" = 99 ] || rc="${rc:-0}"
      ;;
  esac
  local ok=1 k=1
  [ "$rc" -ne 124 ] && [ "$rc" -ne 137 ] || { echo "$label: the run hung" >&2; ok=0; }
  # 8: a directory that changed between its listing and the moves is refused before
  # anything moves, and says so.
  [ "$rc" -eq 8 ] && grep -q 'nothing was moved' "$SCRATCH/run.err" && rc=0
  [ "$rc" -eq 0 ] || [ "$rc" -eq 1 ] || [ "$rc" -eq 3 ] || { echo "$label: exit $rc: $(head -c 300 "$SCRATCH/run.out" "$SCRATCH/run.err")" >&2; ok=0; }
  # Every fixture file: in the directory, held, or taken away by the change itself.
  campaign_snapshot "$work" "$SCRATCH/snap"
  campaign_snapshot "$mnt/taken" "$SCRATCH/snap.taken"
  if ! awk -F'\t' -v OFS='\t' '{ sub(/^[^\t]*/, "zk_temp/taken/&") } 1' "$SCRATCH/snap.taken" |
       sed 's#^zk_temp/taken/#zk_temp/#' | cat "$SCRATCH/snap" - | campaign_check_kept "$fixture/MANIFEST" /dev/stdin >&2; then
    k=0; ok=0
  fi
  # What the change added must still be there with its contents.
  local f
  for f in "$mnt/added".*; do
    [ -e "$f" ] || continue
    local name="${f##*/added.}"
    cmp -s "$f" "$work/$name" || cmp -s "$f" "$work/zk_temp/$name" ||
      { echo "$label: the file that appeared ($name) is lost or changed" >&2; k=0; ok=0; }
  done
  rm -f "$mnt/added".*
  [ "$(stat -c %X "$mnt/outside/secret.txt")" = "$(date -d 2001-01-01 +%s)" ] ||
    { echo "$label: the file outside was read" >&2; ok=0; }
  if grep -F "$mnt/outside" "$SCRATCH/trace" | head -3 | grep . >&2; then
    echo "$label: the trace shows a path outside the directory" >&2; ok=0
  fi
  if [ -n "$said" ] && ! grep -qF "$said" "$SCRATCH/run.err"; then
    echo "$label: stderr does not say \"$said\"" >&2; ok=0
  fi
  echo "$label: exit $rc; $(tr '\n' ' ' <"$SCRATCH/run.err" | head -c 300)" >&2
  tried=$((tried + 1)); [ "$k" = 1 ] && kept=$((kept + 1))
  if [ "$ok" = 1 ]; then clean=$((clean + 1)); else echo "FAILED: $label" >&2; status=1; fi
  # The next run, with nothing changing, must bring everything home.
  rm -rf "$work"
}

take="mv -- $victim $(printf '%q' "$mnt/taken/")"
add_new='head -c 777 /dev/urandom >NEW.MP3 && cp NEW.MP3 '"$(printf '%q' "$mnt/added.NEW.MP3")"
link="$take && ln -s ../outside/secret.txt $victim"
link_held="mv -- zk_temp/$victim $(printf '%q' "$mnt/taken/") && ln -s ../../outside/secret.txt zk_temp/$victim"
plant="head -c 999 /dev/urandom >zk_temp/$victim && cp zk_temp/$victim $(printf '%q' "$mnt/added.$victim")"

run_case "a listed file disappears after the listing" after:dir "$take"
run_case "a new file appears after the listing" after:dir "$add_new"
run_case "a file appears in the holding directory under a listed name" after:md "$plant"
run_case "a file is swapped for a link outside after the listing" after:dir "$link"
run_case "a file disappears right before its copy out" open:1 "$take"
link_said="it is a symbolic link now (one was put in its place during the run), and a link is never followed"
run_case "a file is swapped for a link outside right before its copy out" open:1 "$link" "$link_said"
run_case "a held file is swapped for a link outside right before its copy back" open:2 "$link_held" "$link_said"

campaign_row 6 "races: files vanish, appear, turn into links between listing and copy (btrfs)" "$tried" "$kept" "$clean"
exit "$status"
