# labels: e2e
# ICU is mapped only by the runs that need the text module: a collated order, an ignored
# prefix, a playlist, on a folder or an image. Every other run (an image's by bytes too,
# the one with no options first) opens no ICU library at all. A copy of the programs whose module is missing or broken says so in
# one line under a run that needs it, exits with the failure's number and touches
# nothing; the runs that need no module go on as before.
. "$(dirname "$0")/../lib/common.sh"
need_cmd strace mkfs.fat mcopy
module="$KOVALIN_LIBEXEC_DIR/kovalin-text.so"
[ -f "$module" ] || fail "no text module at $module"

dir="$SCRATCH/d"
mkdir "$dir"
for n in b10.txt b9.txt a.txt; do echo "$n" >"$dir/$n"; done
printf 'a.txt\n' >"$SCRATCH/list.m3u"
mkfs.fat -C "$SCRATCH/stick.img" 2048 >/dev/null
mcopy -i "$SCRATCH/stick.img" "$dir/b9.txt" "$dir/a.txt" ::/

# icu_opened WHAT ARGS...: how many ICU libraries the run (and its children) opened.
icu_opened() {
  local log="$SCRATCH/open.log"
  env -u COMSPEC strace -f -qq -e trace=open,openat -o "$log" "$@" </dev/null >/dev/null 2>&1 || true
  grep -c 'libicu[a-z0-9]*\.so' "$log" || true
}
# Each row: ICU opened (yes/no), then the options of the run.
while read -r want options; do
  # shellcheck disable=SC2086
  got="$(icu_opened "$KOVALIN" $options)"
  case "$want:$got" in
    no:0) ;;
    yes:0) fail "kovalin $options opened no ICU library, though it collates or folds letters" ;;
    no:*) fail "kovalin $options opened $got ICU libraries; it needs none" ;;
  esac
done <<EOF
no  --dry-run $dir
no  --dry-run --order=name --ignore-case --reverse $dir
no  --dry-run --order=random --seed=1 $dir
no  --list $dir
no  --force --order=name $dir
yes --dry-run --order=natural $dir
yes --dry-run --order=time $dir
yes --dry-run --order=tags $dir
yes --dry-run --ignore-prefix=the $dir
yes --dry-run --playlist=$SCRATCH/list.m3u $dir
no  --dry-run --image=$SCRATCH/stick.img
yes --dry-run --order=natural --image=$SCRATCH/stick.img
EOF
# The run with no options, in the folder itself, as the original is started.
[ "$(cd "$dir" && icu_opened "$KOVALIN")" = 0 ] || fail "the run with no options opened ICU"
[ "$(cd "$dir" && ls | tr '\n' ' ')" = "a.txt b10.txt b9.txt " ] || fail "the runs lost files: $(ls "$dir")"
echo "ok: ICU opened only where it is needed"

# A copy of the build's layout: bin/kovalin and libexec/kovalin/kvcommand, no module.
copy="$SCRATCH/copy"
mkdir -p "$copy/bin" "$copy/libexec/kovalin"
cp "$KOVALIN" "$copy/bin/"
cp "$KVCOMMAND" "$copy/libexec/kovalin/"
placed="$copy/bin/../libexec/kovalin/kovalin-text.so"

# without_module WHAT RC LINE: a run that needs the module fails with RC and LINE alone
# on stderr, and changes nothing; the runs that need none still work.
without_module() {
  local what="$1" rc_want="$2" line="$3" before rc options
  before="$(cd "$dir" && ls -li --time-style=full-iso && cat -- *)"
  for options in "--order=natural --force" "--ignore-prefix=the --dry-run" "--image=$SCRATCH/stick.img --dry-run --order=natural"; do
    rc=0
    # shellcheck disable=SC2086
    env -u COMSPEC "$copy/bin/kovalin" $options "$dir" </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" || rc=$?
    [ "$rc" = "$rc_want" ] || fail "$what, $options: exit $rc, not $rc_want: $(cat "$SCRATCH/err")"
    [ ! -s "$SCRATCH/out" ] || fail "$what, $options: wrote to stdout: $(cat "$SCRATCH/out")"
    printf '%s\n' "$line" | cmp -s - "$SCRATCH/err" || fail "$what, $options: stderr is $(cat -A "$SCRATCH/err")"
  done
  [ "$(cd "$dir" && ls -li --time-style=full-iso && cat -- *)" = "$before" ] || fail "$what: the failed runs changed the folder"
  [ ! -e "$dir/zk_temp" ] && [ ! -e "$dir/kovalin.map" ] || fail "$what: the failed run left its files"
  # The orders that need no module.
  env -u COMSPEC "$copy/bin/kovalin" --dry-run --force --order=name "$dir" >"$SCRATCH/out" 2>&1 ||
    fail "$what: --order=name failed: $(cat "$SCRATCH/out")"
  forced_ok "$dir" env -u COMSPEC "$copy/bin/kovalin" --force "$dir" </dev/null >"$SCRATCH/out" 2>&1 ||
    fail "$what: the run with no options failed: $(cat "$SCRATCH/out")"
  [ "$(cd "$dir" && cat a.txt b10.txt b9.txt | tr '\n' ' ')" = "a.txt b10.txt b9.txt " ] || fail "$what: files lost their bytes"
  echo "ok: $what"
}
without_module "no module" 53 \
  "kovalin: the text module '$placed' is missing (No such file or directory); the collation and letter case need it"
# A file that is no module, and a library without the entry point.
head -c 4096 /dev/zero | tr '\0' x >"$copy/libexec/kovalin/kovalin-text.so"
without_module "a module that does not load" 5 \
  "kovalin: the text module '$placed' cannot be loaded: $placed: invalid ELF header"
# awk reads the whole list: an early exit would break ldconfig's pipe, which pipefail
# turns into a failure of the test at random.
libz="$(ldconfig -p | awk '/libz\.so\.1 .*x86-64/ && !found { print $NF; found = 1 }')"
if [ -n "$libz" ]; then
  cp "$libz" "$copy/libexec/kovalin/kovalin-text.so"
  without_module "a library without the entry point" 5 \
    "kovalin: the text module '$placed' cannot be loaded: $placed: undefined symbol: kovalin_text_services"
fi
# Put back, the copy collates again.
cp "$module" "$copy/libexec/kovalin/kovalin-text.so"
env -u COMSPEC "$copy/bin/kovalin" --dry-run --force --order=natural "$dir" >"$SCRATCH/out" 2>&1 ||
  fail "the copy with its module failed: $(cat "$SCRATCH/out")"
echo "ok"
